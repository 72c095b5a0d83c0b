#pragma once

#include "velmar_work_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

/// Chat payloads (JSON text from the server) into Qt's object form.
///
/// simdjson parses the text; the object is then built straight from its tree. Qt's own parser is
/// not used: it is slower, and Qt 5.15's QJsonDocument::fromJson leaks the first value of a key
/// repeated in one object when that value is an object or array, so a server repeating keys could
/// grow the process without bound. A repeated key keeps its last value, as in Qt, and nothing
/// outlives the call but the result.
namespace ChatJson {

/// False for text that is not JSON (numbers past 64-bit integers included). A JSON value that is
/// not an object gives an empty object, as QJsonDocument::object() does.
VELMAR_WORK_EXPORT bool ParseObject(const char* data, size_t size, QJsonObject* out);
inline bool ParseObject(const QByteArray& text, QJsonObject* out)
{
    return ParseObject(text.constData(), size_t(text.size()), out);
}

/// How the object is built from the parsed tree: straight into Qt 5.15's storage (fast; used once
/// checked against Qt's own parser on this Qt), or through QJsonObject's public interface.
enum class Builder { Direct, Portable };
/// ParseObject with the builder named (the tests hold the two to the same results).
VELMAR_WORK_EXPORT bool ParseObjectWith(Builder builder, const char* data, size_t size, QJsonObject* out);
/// True when ParseObject builds the direct way: on the Qt it was written for, once the direct
/// builder has given, for a set of samples, exactly what Qt's parser gives (DirectBuilderDifference).
VELMAR_WORK_EXPORT bool DirectBuilderUsable();
/// Where the direct builder's object for `text` differs from QJsonDocument::fromJson's: value,
/// key order, compact text, variant form, and in storage the kind and flags of every element and
/// the reference count of every container. Empty when the two agree. For text whose objects repeat
/// no key (Qt's parser keeps any of the values of a repeated key); text not accepted by both is a
/// difference.
VELMAR_WORK_EXPORT QString DirectBuilderDifference(const QByteArray& text);
/// Makes ParseObject build the portable way even where the direct builder is usable (false undoes
/// it): for the receive benchmark, which times the whole client path with each builder.
VELMAR_WORK_EXPORT void ForcePortableBuilder(bool force);

} // namespace ChatJson
