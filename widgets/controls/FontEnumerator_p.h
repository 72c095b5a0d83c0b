#pragma once
// Installed fonts that cover the Chinese GB2312 character set, by the names a Chinese user knows
// them by. Unfiltered and unsorted; MyFontComboBox applies its own rules.
#include <QStringList>

QStringList VelmarChineseFontNames();
