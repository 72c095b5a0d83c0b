#pragma once

#include "velmar_utils_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Tolerant readers of one JSON member: the default comes back when the member is missing or of
// another type.

VELMAR_UTILS_EXPORT QString GetJsonString(QJsonObject obj, QString key, QString def);
/// Numeric strings are read as decimal integers (0 when not a number); a fractional number gives 0.
VELMAR_UTILS_EXPORT int GetJsonInt(QJsonObject obj, QString key, int def);
/// Strings and numbers count as true when their integer value is not 0 (so "true" is false).
VELMAR_UTILS_EXPORT bool GetJsonBool(QJsonObject obj, QString key, bool def);
VELMAR_UTILS_EXPORT QJsonObject GetJsonObject(QJsonObject obj, QString key, QJsonObject def);
VELMAR_UTILS_EXPORT QJsonArray GetJsonArray(QJsonObject obj, QString key, QJsonArray def);
