/*
 * Returns the version string fixed when the build was configured.
 */
#include "KitVersion.h"

#include "velmar_kit_build.h"

QString KitVersion()
{
    return QStringLiteral(VELMAR_KIT_VERSION);
}
