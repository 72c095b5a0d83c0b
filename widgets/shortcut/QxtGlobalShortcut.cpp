#include "QxtGlobalShortcut.h"

#include "GlobalShortcutBackend_p.h"
#include "VelmarWidgetsLog_p.h"

#include <QCoreApplication>
#include <QHash>
#include <QPair>

class QxtGlobalShortcutPrivate
{
public:
    Qt::Key key = Qt::Key(0);
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    bool enabled = true;
};

namespace {
using NativeCombination = QPair<quint32, quint32>; // (native key, native modifiers)

// Which object owns each registered combination; GUI thread only.
QHash<NativeCombination, QxtGlobalShortcut*>& shortcutMap()
{
    static QHash<NativeCombination, QxtGlobalShortcut*> map;
    return map;
}

GlobalShortcutBackend* g_backend = nullptr;

void releaseBackend()
{
    delete g_backend;
    g_backend = nullptr;
}

GlobalShortcutBackend* backend()
{
    if (!g_backend) {
        g_backend = CreateGlobalShortcutBackend();
        qAddPostRoutine(releaseBackend); // native connections go before the application object
    }
    return g_backend;
}

constexpr Qt::KeyboardModifiers kAllMods = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier
                                           | Qt::MetaModifier;
} // namespace

void DispatchGlobalShortcut(quint32 nativeKey, quint32 nativeMods)
{
    QxtGlobalShortcut* owner = shortcutMap().value(qMakePair(nativeKey, nativeMods));
    if (owner && owner->isEnabled())
        emit owner->activated();
}

QxtGlobalShortcut::QxtGlobalShortcut(QObject* parent)
    : QObject(parent)
    , d(new QxtGlobalShortcutPrivate)
{
}

QxtGlobalShortcut::QxtGlobalShortcut(const QKeySequence& shortcut, QObject* parent)
    : QxtGlobalShortcut(parent)
{
    setShortcut(shortcut);
}

QxtGlobalShortcut::~QxtGlobalShortcut()
{
    // A destroyed owner must not stay in the map, nor keep the combination grabbed.
    if (d->key != 0)
        unsetShortcut();
}

bool QxtGlobalShortcut::isSupported()
{
    return backend()->isSupported();
}

QKeySequence QxtGlobalShortcut::shortcut() const
{
    if (d->key == 0)
        return QKeySequence();
    return QKeySequence(int(d->key) | int(d->mods));
}

bool QxtGlobalShortcut::setShortcut(const QKeySequence& shortcut)
{
    if (d->key != 0)
        unsetShortcut();
    if (shortcut.isEmpty())
        return false;

    const int combined = shortcut[0];
    d->key = Qt::Key(combined & ~int(kAllMods));
    d->mods = Qt::KeyboardModifiers(combined & int(kAllMods));

    GlobalShortcutBackend* b = backend();
    const quint32 nativeKey = b->nativeKeycode(d->key);
    const quint32 nativeMods = b->nativeModifiers(d->mods);
    const NativeCombination combination = qMakePair(nativeKey, nativeMods);

    // The same process may not register one combination twice (X11 would quietly accept it).
    const bool ok = !shortcutMap().contains(combination) && b->registerShortcut(nativeKey, nativeMods);
    if (ok)
        shortcutMap().insert(combination, this);
    else
        qCWarning(lcVelmarWidgets).noquote() << "QxtGlobalShortcut failed to register:"
                                             << QKeySequence(int(d->key) | int(d->mods)).toString();
    return ok;
}

bool QxtGlobalShortcut::unsetShortcut()
{
    if (d->key == 0)
        return true;

    GlobalShortcutBackend* b = backend();
    const quint32 nativeKey = b->nativeKeycode(d->key);
    const quint32 nativeMods = b->nativeModifiers(d->mods);
    const NativeCombination combination = qMakePair(nativeKey, nativeMods);

    bool ok = false;
    if (shortcutMap().value(combination) == this) {
        ok = b->unregisterShortcut(nativeKey, nativeMods);
        // The entry goes even when the system refused: this object forgets its key below, and a
        // later hot-key message must not reach an object that may since have been destroyed.
        shortcutMap().remove(combination);
    }
    if (!ok)
        qCWarning(lcVelmarWidgets).noquote() << "QxtGlobalShortcut failed to unregister:"
                                             << QKeySequence(int(d->key) | int(d->mods)).toString();
    d->key = Qt::Key(0);
    d->mods = Qt::NoModifier;
    return ok;
}

bool QxtGlobalShortcut::isEnabled() const
{
    return d->enabled;
}

void QxtGlobalShortcut::setEnabled(bool enabled)
{
    d->enabled = enabled;
}

void QxtGlobalShortcut::setDisabled(bool disabled)
{
    d->enabled = !disabled;
}
