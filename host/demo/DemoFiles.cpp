/*
 * Reads a whole file, reads a file holding one JSON object, and writes a file through QSaveFile;
 * each returns false with the path and Qt's reason in `error`, and a read failure in
 * ReadJsonObject comes with ReadAll's message.
 */
#include "DemoFiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

bool DemoFiles::ReadAll(const QString& path, QByteArray* data, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *data = file.readAll();
    return true;
}

bool DemoFiles::ReadJsonObject(const QString& path, QJsonObject* out, QString* error)
{
    QByteArray data;
    if (!ReadAll(path, &data, error))
        return false;
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parse);
    if (!doc.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object (%2)").arg(path, parse.errorString());
        return false;
    }
    *out = doc.object();
    return true;
}

bool DemoFiles::WriteAtomically(const QString& path, const QByteArray& data, QString* error)
{
    QSaveFile file(path);
    // A failure at any of the three steps leaves the target as it was, because QSaveFile replaces
    // it only on commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
