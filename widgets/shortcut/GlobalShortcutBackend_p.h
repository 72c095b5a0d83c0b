#pragma once
// The platform side of QxtGlobalShortcut. One backend per process, created on first use.
// Native key and modifier values are backend-specific (Windows virtual key and MOD_* mask;
// X11 keycode and modifier state bits); the shortcut map is keyed by the pair.

#include <QString>
#include <Qt>

class GlobalShortcutBackend
{
public:
    virtual ~GlobalShortcutBackend() = default;
    virtual bool isSupported() const = 0;
    virtual quint32 nativeKeycode(Qt::Key key) = 0;
    virtual quint32 nativeModifiers(Qt::KeyboardModifiers modifiers) = 0;
    virtual bool registerShortcut(quint32 nativeKey, quint32 nativeMods) = 0;
    virtual bool unregisterShortcut(quint32 nativeKey, quint32 nativeMods) = 0;
};

/// Refuses everything; says why once.
class NullShortcutBackend : public GlobalShortcutBackend
{
public:
    explicit NullShortcutBackend(QString reason);
    bool isSupported() const override;
    quint32 nativeKeycode(Qt::Key key) override;
    quint32 nativeModifiers(Qt::KeyboardModifiers modifiers) override;
    bool registerShortcut(quint32 nativeKey, quint32 nativeMods) override;
    bool unregisterShortcut(quint32 nativeKey, quint32 nativeMods) override;

private:
    QString m_reason;
    bool m_told = false;
};

/// Made by the platform file that CMake picked (_win, _x11 or _none). Called on the GUI thread.
GlobalShortcutBackend* CreateGlobalShortcutBackend();

/// Called by a backend, on the GUI thread, when the system reports a registered combination.
void DispatchGlobalShortcut(quint32 nativeKey, quint32 nativeMods);
