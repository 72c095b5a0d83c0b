#include "FontEnumerator_p.h"

#include <QFontDatabase>

// Without a native font enumerator: Qt's families that support Simplified Chinese.
QStringList VelmarChineseFontNames()
{
    return QFontDatabase().families(QFontDatabase::SimplifiedChinese);
}
