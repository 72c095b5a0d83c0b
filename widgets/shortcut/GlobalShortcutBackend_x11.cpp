/*
 * Grabs key combinations on the X root window over a private xcb connection and reports each
 * grabbed press to DispatchGlobalShortcut. CreateGlobalShortcutBackend opens the connection and
 * finds the root window of the chosen screen. It falls back to the null backend when the platform
 * is not xcb or no display or screen is reachable. Qt keys go through a keysym to the current
 * keycode. Grabs are checked synchronously, and each check is followed by a queued readEvents.
 */
#include "GlobalShortcutBackend_p.h"

#include "VelmarWidgetsLog_p.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

// Global shortcuts on X11: passive key grabs on the root window, made on a connection of our own
// (to the display named by $DISPLAY) so that the grabbed key presses arrive here and not in Qt's
// event stream. Each combination is grabbed four times, with and without Caps Lock and Num Lock,
// so that the lock keys do not defeat it.

namespace {
// X keysyms of the keys that are not Latin-1 characters.
struct KeysymEntry {
    int qtKey;
    quint32 keysym;
};

const KeysymEntry kKeysyms[] = {
    {Qt::Key_Escape, 0xff1b},    {Qt::Key_Tab, 0xff09},        {Qt::Key_Backtab, 0xff09},
    {Qt::Key_Backspace, 0xff08}, {Qt::Key_Return, 0xff0d},     {Qt::Key_Enter, 0xff8d},
    {Qt::Key_Insert, 0xff63},    {Qt::Key_Delete, 0xffff},     {Qt::Key_Pause, 0xff13},
    {Qt::Key_Print, 0xff61},     {Qt::Key_Clear, 0xff0b},      {Qt::Key_Home, 0xff50},
    {Qt::Key_End, 0xff57},       {Qt::Key_Left, 0xff51},       {Qt::Key_Up, 0xff52},
    {Qt::Key_Right, 0xff53},     {Qt::Key_Down, 0xff54},       {Qt::Key_PageUp, 0xff55},
    {Qt::Key_PageDown, 0xff56},
    {Qt::Key_VolumeDown, 0x1008ff11}, {Qt::Key_VolumeMute, 0x1008ff12}, {Qt::Key_VolumeUp, 0x1008ff13},
    {Qt::Key_MediaPlay, 0x1008ff14},  {Qt::Key_MediaStop, 0x1008ff15},
    {Qt::Key_MediaPrevious, 0x1008ff16}, {Qt::Key_MediaNext, 0x1008ff17},
};

// Each combination is grabbed with these as well, so it still matches when Lock, Mod2 or both are
// on.
constexpr quint32 kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// These are the bits nativeModifiers can produce. A press's state is masked to them, so Ctrl+Alt
// with Caps Lock on (Control|Mod1|Lock) dispatches as Control|Mod1 and finds its map entry.
constexpr quint32 kMeaningfulMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

quint32 keysymFor(Qt::Key key)
{
    // F-keys are consecutive keysyms from 0xffbe, so F3 gives 0xffc0.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xffbe + quint32(key - Qt::Key_F1);
    if (key >= 0x20 && key <= 0xff)
        return quint32(key); // Latin-1: Qt key codes are the keysyms (capital letters)
    for (const KeysymEntry& e : kKeysyms) {
        if (e.qtKey == key)
            return e.keysym;
    }
    // 0 means no keysym. nativeKeycode then gives keycode 0, which registerShortcut refuses.
    return 0;
}

class X11ShortcutBackend : public GlobalShortcutBackend
{
public:
    X11ShortcutBackend(xcb_connection_t* connection, xcb_window_t root)
        : m_conn(connection)
        , m_root(root)
        , m_keysyms(xcb_key_symbols_alloc(connection))
        , m_notifier(new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read))
    {
        // The notifier fires when the connection's socket is readable, and that is how grabbed
        // presses reach readEvents.
        QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { readEvents(); });
    }

    ~X11ShortcutBackend() override
    {
        // The notifier watches the connection's descriptor, and the key-symbol table was allocated
        // from the connection, so both go before the connection is closed.
        delete m_notifier;
        xcb_key_symbols_free(m_keysyms);
        xcb_disconnect(m_conn);
    }

    bool isSupported() const override { return true; }

    quint32 nativeKeycode(Qt::Key key) override
    {
        const quint32 keysym = keysymFor(key);
        if (keysym == 0)
            return 0;
        // This gives a heap array of the keycodes that produce the keysym, ended by XCB_NO_SYMBOL.
        // Only the first keycode is used, and a null array or a leading XCB_NO_SYMBOL both yield
        // 0.
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_keysyms, keysym);
        if (!codes)
            return 0;
        const quint32 code = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
        std::free(codes);
        return code;
    }

    quint32 nativeModifiers(Qt::KeyboardModifiers modifiers) override
    {
        quint32 mask = 0;
        if (modifiers & Qt::ShiftModifier)
            mask |= XCB_MOD_MASK_SHIFT;
        if (modifiers & Qt::ControlModifier)
            mask |= XCB_MOD_MASK_CONTROL;
        if (modifiers & Qt::AltModifier)
            mask |= XCB_MOD_MASK_1;
        if (modifiers & Qt::MetaModifier)
            mask |= XCB_MOD_MASK_4;
        return mask;
    }

    bool registerShortcut(quint32 nativeKey, quint32 nativeMods) override
    {
        // Keycode 0 would ask X for any key (XCB_GRAB_ANY), so a key that maps to nothing is
        // refused here.
        if (nativeKey == 0)
            return false;
        // All four grabs are sent before any is checked, so the first check flushes them together
        // instead of costing one round trip each.
        xcb_void_cookie_t cookies[4];
        for (int i = 0; i < 4; ++i)
            cookies[i] = xcb_grab_key_checked(m_conn, 1, m_root, quint16(nativeMods | kLockVariants[i]),
                                              xcb_keycode_t(nativeKey), XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC);
        bool ok = true;
        for (xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(m_conn, cookie)) {
                ok = false; // BadAccess: another client holds the combination
                std::free(error);
            }
        }
        // A partial failure undoes all four grabs so that no lock variant stays held. The result
        // of the ungrab is not needed here.
        if (!ok)
            ungrab(nativeKey, nativeMods);
        scheduleRead();
        return ok;
    }

    bool unregisterShortcut(quint32 nativeKey, quint32 nativeMods) override
    {
        const bool ok = ungrab(nativeKey, nativeMods);
        scheduleRead();
        return ok;
    }

private:
    // Waiting for a reply may pull events off the socket into xcb's queue, where the socket
    // notifier cannot see them; look at the queue once control is back in the event loop.
    void scheduleRead()
    {
        QTimer::singleShot(0, m_notifier, [this] { readEvents(); });
    }

    // Releases all four lock variants. The result is false when any of the ungrab requests
    // reported an error.
    bool ungrab(quint32 nativeKey, quint32 nativeMods)
    {
        xcb_void_cookie_t cookies[4];
        for (int i = 0; i < 4; ++i)
            cookies[i] = xcb_ungrab_key_checked(m_conn, xcb_keycode_t(nativeKey), m_root,
                                                quint16(nativeMods | kLockVariants[i]));
        bool ok = true;
        for (xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(m_conn, cookie)) {
                ok = false;
                std::free(error);
            }
        }
        return ok;
    }

    void readEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
            // The top bit only marks an event sent by another client, so masking it lets such an
            // event match as well.
            const quint8 type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS) {
                const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                DispatchGlobalShortcut(press->detail, press->state & kMeaningfulMods);
            } else if (type == XCB_MAPPING_NOTIFY) {
                // Keeps m_keysyms in step with a changed keyboard map, so later nativeKeycode
                // calls give current keycodes.
                xcb_refresh_keyboard_mapping(m_keysyms, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
            }
            std::free(event);
        }
        if (xcb_connection_has_error(m_conn)) {
            qCWarning(lcVelmarWidgets) << "global shortcuts: the X connection was lost";
            // With the connection broken no event can arrive, so the notifier is disabled to stop
            // further wake-ups on its descriptor.
            m_notifier->setEnabled(false);
        }
    }

    xcb_connection_t* m_conn;
    xcb_window_t m_root;
    xcb_key_symbols_t* m_keysyms;
    QSocketNotifier* m_notifier;
};
} // namespace

GlobalShortcutBackend* CreateGlobalShortcutBackend()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return new NullShortcutBackend(QStringLiteral("the platform is \"%1\", not xcb").arg(QGuiApplication::platformName()));

    int screenNumber = 0;
    // A null display name means the one in $DISPLAY. screenNumber receives the screen that the
    // name selects.
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // On failure xcb_connect returns a connection object in an error state rather than null, and
    // that object still has to be disconnected.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return new NullShortcutBackend(QStringLiteral("cannot connect to the X display"));
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps through the roots to the chosen screen. rem reaches 0 if the display has fewer screens
    // than screenNumber.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return new NullShortcutBackend(QStringLiteral("the X display has no screen"));
    }
    // The backend takes ownership of the connection and closes it in its destructor.
    return new X11ShortcutBackend(connection, it.data->root);
}
