#pragma once

#include <QJsonObject>

#include <simdjson.h>

class QCborContainerPrivate;

// The two ways of turning a parsed simdjson object into Qt's object form. ChatJson::ParseObject
// uses the direct one once it has checked it against Qt's own parser, else the portable one.
namespace ChatJsonBuild {

/// Fills Qt 5.15's object storage (a CBOR container: one vector of elements, one byte buffer for
/// the strings) at its final size in one pass, keys sorted as QJsonObject's lookups expect. Three
/// allocations per object or array, where Qt's own parser grows its buffer string by string.
QJsonObject Direct(simdjson::dom::object object);

/// Where `a` and `b` differ as a caller sees them: value (QJsonObject's ==), key order, compact
/// text, variant form (integers stay integers). Empty when they agree.
QString ValueDifference(const QJsonObject& a, const QJsonObject& b);

/// Where the storage of `built` (by Direct) differs from that of `reference` (Qt's parser's object
/// for the same text): the kind and flags of every element, every string, number and container,
/// and the reference count of every container. Empty when they agree. Strings Qt's parser keeps
/// as UTF-16 (those that had escapes) only need the same text and a true ASCII mark.
QString StorageDifference(const QJsonObject& built, const QJsonObject& reference);

/// The same object through QJsonObject's public interface (insert by insert): for a Qt whose
/// storage the direct builder was not written for. Qt 5.15's insert passes numbers through a
/// double, so integers past 2^53 lose their last digits this way.
QJsonObject Portable(simdjson::dom::object object);

/// The storage of `object` (null for an empty object), for readers that walk its members in place
/// (ChatFields). Trusted only where the direct builder is (ChatJson::DirectBuilderUsable).
const QCborContainerPrivate* StorageOf(const QJsonObject& object);

/// An object sharing `container` (one more reference), as QJsonValue::toObject gives for a member
/// that is an object.
QJsonObject SharedObject(QCborContainerPrivate* container);

} // namespace ChatJsonBuild
