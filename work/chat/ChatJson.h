#pragma once

#include "velmar_work_export.h"

#include <QByteArray>
#include <QJsonObject>

/// Chat payloads (JSON text from the server) into Qt's object form.
///
/// Parsed with simdjson, not QJsonDocument::fromJson: Qt 5.15's parser leaks the first value of a
/// key repeated in one object when that value is an object or array, so a server repeating keys
/// could grow the process without bound. Here a repeated key keeps its last value, as in Qt, and
/// nothing outlives the call but the result.
namespace ChatJson {

/// False for text that is not JSON (numbers past 64-bit integers included). A JSON value that is
/// not an object gives an empty object, as QJsonDocument::object() does.
VELMAR_WORK_EXPORT bool ParseObject(const char* data, size_t size, QJsonObject* out);
inline bool ParseObject(const QByteArray& text, QJsonObject* out)
{
    return ParseObject(text.constData(), size_t(text.size()), out);
}

} // namespace ChatJson
