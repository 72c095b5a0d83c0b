/*
 * Reads one member of a JSON object by its type, giving the caller's default when the member is
 * absent or of a type not handled; the integer and boolean readers also accept numeric strings.
 */
#include "JsonReaders.h"

QString GetJsonString(QJsonObject obj, QString key, QString def)
{
    const QJsonValue v = obj.value(key);
    return v.isString() ? v.toString() : def;
}

int GetJsonInt(QJsonObject obj, QString key, int def)
{
    const QJsonValue v = obj.value(key);
    // A non-numeric string such as "abc" or "12.5" gives 0, not the default.
    if (v.isString())
        return v.toString().toInt();
    // A fractional double such as 2.5 is not an exact int, so toInt(0) gives 0.
    if (v.isDouble())
        return v.toInt(0);
    return def;
}

bool GetJsonBool(QJsonObject obj, QString key, bool def)
{
    const QJsonValue v = obj.value(key);
    if (v.isBool())
        return v.toBool();
    if (v.isString())
        return v.toString().toInt() != 0;
    if (v.isDouble())
        return v.toInt(0) != 0;
    return def;
}

QJsonObject GetJsonObject(QJsonObject obj, QString key, QJsonObject def)
{
    const QJsonValue v = obj.value(key);
    return v.isObject() ? v.toObject() : def;
}

QJsonArray GetJsonArray(QJsonObject obj, QString key, QJsonArray def)
{
    const QJsonValue v = obj.value(key);
    return v.isArray() ? v.toArray() : def;
}
