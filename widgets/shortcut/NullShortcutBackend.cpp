/*
 * Refuses every registration and warns once with the reason given at construction. Native values
 * are the Qt values unchanged, and unregistering always reports failure.
 */
#include "GlobalShortcutBackend_p.h"

#include "VelmarWidgetsLog_p.h"

NullShortcutBackend::NullShortcutBackend(QString reason)
    : m_reason(std::move(reason))
{
}

bool NullShortcutBackend::isSupported() const
{
    return false;
}

quint32 NullShortcutBackend::nativeKeycode(Qt::Key key)
{
    return quint32(key);
}

quint32 NullShortcutBackend::nativeModifiers(Qt::KeyboardModifiers modifiers)
{
    return quint32(modifiers);
}

bool NullShortcutBackend::registerShortcut(quint32, quint32)
{
    // m_told limits the warning to the first attempt.
    if (!m_told) {
        qCWarning(lcVelmarWidgets).noquote() << "global shortcuts are not available:" << m_reason;
        m_told = true;
    }
    return false;
}

bool NullShortcutBackend::unregisterShortcut(quint32, quint32)
{
    return false;
}
