/*
 * Registers system-wide hot keys with RegisterHotKey and turns each WM_HOTKEY message back into a
 * DispatchGlobalShortcut call. Qt keys and modifiers become a virtual key and a MOD_* mask. The
 * pair is registered with no window, under an id derived from both values. A native event filter
 * is installed on the dispatcher when the backend is built and is removed when it is destroyed.
 */
#include "GlobalShortcutBackend_p.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

// Global shortcuts on Windows: RegisterHotKey without a window, so WM_HOTKEY arrives in the GUI
// thread's message queue, where a native event filter picks it up. The hot-key id is the virtual
// key XOR the modifier mask.

namespace {
struct VirtualKeyEntry {
    int qtKey;
    quint32 vk;
};

// These are the keys outside the digit, letter and F-key ranges. Tab and Backtab share one virtual
// key, as do Return and Enter, so either key of a pair registers the same combination.
const VirtualKeyEntry kVirtualKeys[] = {
    {Qt::Key_Space, 32},       {Qt::Key_Asterisk, 106},   {Qt::Key_Plus, 107},
    {Qt::Key_Comma, 108},      {Qt::Key_Minus, 109},      {Qt::Key_Slash, 111},
    {Qt::Key_Escape, 27},      {Qt::Key_Tab, 9},          {Qt::Key_Backtab, 9},
    {Qt::Key_Backspace, 8},    {Qt::Key_Return, 13},      {Qt::Key_Enter, 13},
    {Qt::Key_Insert, 45},      {Qt::Key_Delete, 46},      {Qt::Key_Pause, 19},
    {Qt::Key_Print, 42},       {Qt::Key_Clear, 12},       {Qt::Key_Home, 36},
    {Qt::Key_End, 35},         {Qt::Key_Left, 37},        {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},       {Qt::Key_Down, 40},        {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},    {Qt::Key_VolumeDown, 174}, {Qt::Key_VolumeMute, 173},
    {Qt::Key_VolumeUp, 175},   {Qt::Key_MediaPlay, 179},  {Qt::Key_MediaStop, 178},
    {Qt::Key_MediaPrevious, 177}, {Qt::Key_MediaNext, 176},
};

class HotKeyFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override
    {
        Q_UNUSED(eventType);
        Q_UNUSED(result);
        const MSG* msg = static_cast<const MSG*>(message);
        // WM_HOTKEY carries the modifier mask in the low word of lParam and the virtual key in the
        // high word, which is the same pair that registerShortcut was given.
        if (msg->message == WM_HOTKEY) {
            const quint32 mods = LOWORD(msg->lParam);
            const quint32 vk = HIWORD(msg->lParam);
            DispatchGlobalShortcut(vk, mods);
        }
        // Returning false leaves every message, hot keys included, to Qt's usual handling.
        return false;
    }
};

class WinShortcutBackend : public GlobalShortcutBackend
{
public:
    WinShortcutBackend() { QAbstractEventDispatcher::instance()->installNativeEventFilter(&m_filter); }

    ~WinShortcutBackend() override
    {
        // instance() can be null when the backend is destroyed after the dispatcher, and then
        // there is no filter left to remove.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->removeNativeEventFilter(&m_filter);
    }

    bool isSupported() const override { return true; }

    quint32 nativeKeycode(Qt::Key key) override
    {
        // F-keys form one consecutive run from 112, so F3 gives 114.
        if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
            return 112 + quint32(key - Qt::Key_F1);
        if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
            return quint32(key);
        for (const VirtualKeyEntry& e : kVirtualKeys) {
            if (e.qtKey == key)
                return e.vk;
        }
        // 0 marks a key with no virtual key.
        return 0;
    }

    quint32 nativeModifiers(Qt::KeyboardModifiers modifiers) override
    {
        quint32 mask = 0;
        if (modifiers & Qt::AltModifier)
            mask |= MOD_ALT;      // 1
        if (modifiers & Qt::ControlModifier)
            mask |= MOD_CONTROL;  // 2
        if (modifiers & Qt::ShiftModifier)
            mask |= MOD_SHIFT;    // 4
        if (modifiers & Qt::MetaModifier)
            mask |= MOD_WIN;      // 8
        return mask;
    }

    bool registerShortcut(quint32 nativeKey, quint32 nativeMods) override
    {
        // The id is the key XOR the mask, so A (65) with Ctrl+Alt (3) gives 66. unregisterShortcut
        // recomputes the id from the same pair.
        return RegisterHotKey(nullptr, int(nativeKey ^ nativeMods), nativeMods, nativeKey);
    }

    bool unregisterShortcut(quint32 nativeKey, quint32 nativeMods) override
    {
        return UnregisterHotKey(nullptr, int(nativeKey ^ nativeMods));
    }

private:
    HotKeyFilter m_filter;
};
} // namespace

GlobalShortcutBackend* CreateGlobalShortcutBackend()
{
    return new WinShortcutBackend;
}
