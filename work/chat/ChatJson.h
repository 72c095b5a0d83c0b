#pragma once

#include "velmar_work_export.h"

#include <QByteArray>
#include <QJsonObject>

/// Chat payloads (JSON text from the server) into Qt's object form.
///
/// Qt 5.15's QJsonDocument::fromJson leaks the first value of a key repeated in one object when
/// that value is an object or array, so a server repeating keys could grow the process without
/// bound. Every payload is first parsed by simdjson (validation and a look for repeated keys, far
/// cheaper than Qt's parse); one without repeated keys then goes through Qt's parser, which builds
/// its object fastest, one with them is built from simdjson's tree. A repeated key keeps its last
/// value, as in Qt, and nothing outlives the call but the result.
namespace ChatJson {

/// False for text that is not JSON (numbers past 64-bit integers included). A JSON value that is
/// not an object gives an empty object, as QJsonDocument::object() does.
VELMAR_WORK_EXPORT bool ParseObject(const char* data, size_t size, QJsonObject* out);
inline bool ParseObject(const QByteArray& text, QJsonObject* out)
{
    return ParseObject(text.constData(), size_t(text.size()), out);
}

} // namespace ChatJson
