/*
 * The factory gives back a backend that carries a message saying global shortcuts are unsupported.
 */
#include "GlobalShortcutBackend_p.h"

GlobalShortcutBackend* CreateGlobalShortcutBackend()
{
    return new NullShortcutBackend(QStringLiteral("this build has no global-shortcut support for the platform"));
}
