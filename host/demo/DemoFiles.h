#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

/// The files a run's summary is made of, read and written after the show (the simulator's and the
/// ingest's figures merged into summary.json and summary.txt). Each fails with the file's path and
/// the reason in `error`.
namespace DemoFiles {

bool ReadAll(const QString& path, QByteArray* data, QString* error);
/// A file holding one JSON object.
bool ReadJsonObject(const QString& path, QJsonObject* out, QString* error);
/// Replaces the file as one step: a reader never sees half of it, a failure leaves the old one.
bool WriteAtomically(const QString& path, const QByteArray& data, QString* error);

} // namespace DemoFiles
