#pragma once

#include "velmar_work_export.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>

/// The typed fields of a received chat message, read from its object with the rules of the
/// utility library's readers (GetJsonInt, GetJsonString, GetJsonObject, GetJsonArray):
///   Int     an integer, or a numeric string (QString::toInt, 0 when not a number); a number that
///           is not an int (fractional, too large) reads 0; anything else gives the default
///   String  a string; anything else gives an empty string
///   Object  an object; anything else gives an empty object
///   Array   an array; anything else gives an empty array
///
///   int count; QString name;
///   ChatFields::Field fields[] = {{"count", &count}, {"name", &name}};
///   ChatFields::Read(object, fields);
///
/// Read walks the object's members once, in place, and fills the fields it meets; a field whose
/// key is missing gets its default. Listing the fields in the byte order of their keys (the order
/// the object keeps its members in) lets each member find its field at the first try; any order
/// gives the same result. ReadPerField is the same reading done one lookup per field, through
/// QJsonObject's public interface: Read falls back to it where the object's storage is not the one
/// it was written for, and the tests hold the two to the same results.
namespace ChatFields {

enum class Type : quint8 { Int, String, Object, Array };

struct Field {
    Field(const char* key, int* out, int def = -1) : key(key), type(Type::Int), out(out), def(def) {}
    Field(const char* key, QString* out) : key(key), type(Type::String), out(out) {}
    Field(const char* key, QJsonObject* out) : key(key), type(Type::Object), out(out) {}
    Field(const char* key, QJsonArray* out) : key(key), type(Type::Array), out(out) {}

    QLatin1String key; ///< ASCII
    Type type;
    void* out;         ///< int*, QString*, QJsonObject* or QJsonArray*, after `type`
    int def = -1;      ///< Int only
    bool found = false; ///< set by Read: the object has the key, whatever its value
};

/// Fills `count` fields from `object` in one pass over its members.
VELMAR_WORK_EXPORT void Read(const QJsonObject& object, Field* fields, int count);
template <int N>
void Read(const QJsonObject& object, Field (&fields)[N])
{
    Read(object, fields, N);
}

/// The same, one QJsonObject lookup per field.
VELMAR_WORK_EXPORT void ReadPerField(const QJsonObject& object, Field* fields, int count);

/// Whether `object` has the member `key`; if so, `*text` is its text as UTF-8 when it is a string
/// (empty for any other value), in place where the object keeps it so (no copy: valid while the
/// object lives unchanged), else in `*copy`. For comparing a member with ASCII names, as the chat
/// system dispatches on "cmdid", without building a QString.
VELMAR_WORK_EXPORT bool TextOf(const QJsonObject& object, QLatin1String key, QLatin1String* text, QByteArray* copy);

/// Makes Read read one lookup per field (false undoes it): for the tests and the benchmark, which
/// compare the message classes built each way.
VELMAR_WORK_EXPORT void ForcePerField(bool force);

} // namespace ChatFields
