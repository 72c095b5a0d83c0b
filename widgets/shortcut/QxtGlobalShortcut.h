#pragma once

#include "velmar_widgets_export.h"

#include <QKeySequence>
#include <QObject>

#include <memory>

class QxtGlobalShortcutPrivate;

/// A system-wide hot key: activated() is emitted whenever the key combination is pressed, whichever
/// window has the focus. Backends: RegisterHotKey on Windows, key grabs on the X11 root window on
/// Linux (xcb platform only); elsewhere a null backend refuses every registration (see isSupported()).
class VELMAR_WIDGETS_EXPORT QxtGlobalShortcut : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(QKeySequence shortcut READ shortcut WRITE setShortcut)
public:
    explicit QxtGlobalShortcut(QObject* parent = nullptr);
    explicit QxtGlobalShortcut(const QKeySequence& shortcut, QObject* parent = nullptr);
    ~QxtGlobalShortcut() override;

    QKeySequence shortcut() const;
    /// Replaces any current shortcut by the first key of shortcut (with Shift, Ctrl, Alt and Meta);
    /// false when the system refused it (for instance, another program holds the combination).
    bool setShortcut(const QKeySequence& shortcut);
    /// True at once when none is set; false when the system refused or this object was not the owner.
    bool unsetShortcut();
    bool isEnabled() const;

    /// Whether this process has a working backend (false on the null backend).
    static bool isSupported();

public slots:
    void setEnabled(bool enabled = true);
    void setDisabled(bool disabled = true);

signals:
    void activated();

private:
    friend class QxtGlobalShortcutPrivate;
    std::unique_ptr<QxtGlobalShortcutPrivate> d;
};
