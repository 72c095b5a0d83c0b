#pragma once

#include "ShowRecord.h"

#include <QString>
#include <QStringList>

/// The show's report: one self-contained HTML file (inline CSS and SVG charts, nothing fetched) a
/// streamer opens in any browser. It tells the duration, the audience over time (peak, average),
/// chat lines per minute, gifts by kind and the top senders, bans and welcomes, votes and their
/// winners, speech spoken and skipped, and the stream's health over the whole show with every fault
/// and reconnect.
///
/// Every text from the chat is escaped. The texts given as `secrets` (the stream key, the session
/// token) are replaced by "****" wherever they would appear, so a fault message that carried one
/// cannot leak it into a file the streamer may pass around.
class ShowReport {
public:
    static QString Html(const ShowRecord& record, const QStringList& secrets);
    /// Writes Html to `path` (replacing it); false with `error` set when it cannot be written.
    static bool Write(const ShowRecord& record, const QStringList& secrets, const QString& path, QString* error);
    /// "report-2024-05-01_20-15.html" for a show that began then.
    static QString FileName(const ShowRecord& record);
    /// "1:02:03" / "2:03".
    static QString Duration(qint64 ms);
};
