#pragma once

// Reading what a demo run left behind: its output, its summary.json and saved scene, the
// processes still running, and the colours of its snapshots.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace DemoRunOutput {

/// Command lines of the processes still running that mention `marker`.
inline QStringList ProcessesMentioning(const QString& marker)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : pids) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray line = file.readAll();
        line.replace('\0', ' ');
        if (line.contains(marker.toUtf8()))
            found << QStringLiteral("%1: %2").arg(pid, QString::fromUtf8(line));
    }
    return found;
}

/// The lines of a run's output (standard output and error) that are traces or Qt warnings rather
/// than what a person needs: the speech engine's and the tunnel agent's traces, and Qt's warnings
/// that reveal a fault (a queued argument type not registered, a published property without a
/// notify signal, an X11 request refused).
inline QStringList TraceLines(const QString& text)
{
    static const char* const kPatterns[] = {"正在合成", "RDPProxy accept", "send 85, recv 85", "only recv 85",
                                            "has no notify signal", "qRegisterMetaType", "QObject::",
                                            "QXcbConnection"};
    QStringList found;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        for (const char* pattern : kPatterns) {
            if (line.contains(QString::fromUtf8(pattern))) {
                found << line;
                break;
            }
        }
    }
    return found;
}

/// Every file and folder below `dir`, relative to it, sorted.
inline QStringList EntriesBelow(const QString& dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(dir).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

/// The first capture of `pattern` in `text` as a number; -1 when it does not match.
inline int Number(const QString& text, const QString& pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

/// Colour distance, channel by channel.
inline bool Near(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

/// Pixels of `rect` in `image` near `colour`.
inline int CountNear(const QImage& image, const QRect& rect, QRgb colour, int tolerance)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += Near(image.pixel(x, y), colour, tolerance) ? 1 : 0;
    }
    return n;
}

/// The most frequent opaque colour of an image (a bar texture's fill).
inline QRgb MainColour(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 255)
                ++counts[p];
        }
    }
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

/// The end of a run's output (QtTest cuts long messages; the summaries are at the end).
inline QByteArray Tail(const QString& text)
{
    return text.right(1500).toUtf8();
}

/// Whether the ingest received the frames the pusher sent (summary.json's "on_air" object): none it
/// did not send, and at most two seconds' worth (60 frames) fewer: the ones still on their way when
/// the show stopped, which the ingest drops unread once the stop withdraws the key (measured: 0 and
/// 1 missing directly and through the tunnel, 31 through the access point's forwarder on a busy
/// machine).
inline bool FramesAgree(const QJsonObject& onAir)
{
    const double sent = onAir.value(QStringLiteral("frames_sent")).toDouble(-1);
    const double received =
        onAir.value(QStringLiteral("ingest")).toObject().value(QStringLiteral("frames")).toDouble(-1);
    return sent >= 0 && received >= 0 && received <= sent && received >= sent - 60;
}

/// The host's summary.json of a run; empty when missing or not JSON.
inline QJsonObject ReadSummary(const QString& out)
{
    QFile file(QDir(out).filePath(QStringLiteral("summary.json")));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

/// Votes per answer (1-4) the simulator's summary says its viewers sent in the last poll (" 1:12
/// 2:9 ..." after "votes in the last of 1 polls,"); false when the line is missing.
inline bool SimVotesPerAnswer(const QString& text, QMap<int, int>* votes)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("votes in the last of 1 polls,((?: \\d+:\\d+)+| none);")).match(text);
    if (!m.hasMatch())
        return false;
    for (const QString& pair : m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (pair != QLatin1String("none"))
            votes->insert(pair.section(QLatin1Char(':'), 0, 0).toInt(), pair.section(QLatin1Char(':'), 1).toInt());
    }
    return true;
}

/// The values of the "data" element of the saved scene's source of `className` (scene.json, as
/// the host keeps it: elements with "name", "values" and "elements"); empty when there is none.
inline QJsonObject SavedSourceData(const QString& out, const QString& className)
{
    QFile file(QDir(out).filePath(QStringLiteral("scene.json")));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    QList<QJsonObject> pending{QJsonDocument::fromJson(file.readAll()).object()};
    for (int i = 0; i < pending.size() && i < 10000; ++i) { // bounded: a scene has a few dozen elements
        const QJsonObject element = pending.at(i);
        const QJsonArray children = element.value(QStringLiteral("elements")).toArray();
        if (element.value(QStringLiteral("values")).toObject().value(QStringLiteral("class")).toString() == className) {
            for (const QJsonValue& child : children) {
                if (child.toObject().value(QStringLiteral("name")).toString() == QLatin1String("data"))
                    return child.toObject().value(QStringLiteral("values")).toObject();
            }
        }
        for (const QJsonValue& child : children)
            pending << child.toObject();
    }
    return QJsonObject();
}

/// What breaks the picture's layout in the snapshots the run took, from the rectangles summary.json
/// kept for each: an overlay that draws off the canvas, on another one or on one of the backdrop's
/// texts. The demo checked every frame the same way and must have found nothing either. `drawn`
/// receives the overlays drawing in the snapshot named `name`.
inline QStringList LayoutFaults(const QJsonObject& summary, const QString& name, QStringList* drawn)
{
    const QJsonObject layout = summary.value(QStringLiteral("layout")).toObject();
    const QRect canvas(0, 0, 1280, 720);
    QMap<QString, QJsonObject> shots;
    for (const QJsonValue& v : layout.value("snapshots").toArray())
        shots.insert(v.toObject().value("name").toString(), v.toObject());
    auto rectOf = [](const QJsonObject& o) {
        return QRect(o.value("x").toInt(), o.value("y").toInt(), o.value("width").toInt(), o.value("height").toInt());
    };
    QStringList faults;
    const QJsonArray files = summary.value("snapshots").toObject().value("files").toArray();
    if (files.isEmpty())
        faults << QStringLiteral("no snapshots");
    for (const QJsonValue& file : files) {
        const QString shot = QFileInfo(file.toString()).completeBaseName();
        if (!shots.contains(shot)) {
            faults << shot + QStringLiteral(": no rectangles");
            continue;
        }
        const QJsonArray overlays = shots.value(shot).value("overlays").toArray();
        const QJsonArray texts = shots.value(shot).value("texts").toArray();
        QStringList textNames;
        for (const QJsonValue& t : texts)
            textNames << t.toObject().value("name").toString();
        // What there is to keep clear of (the audience count comes with the room).
        for (const char* text : {"badge", "title", "footer"}) {
            if (!textNames.contains(QLatin1String(text)))
                faults << shot + QStringLiteral(": no rectangle for the backdrop's ") + QLatin1String(text);
        }
        for (int i = 0; i < overlays.size(); ++i) {
            const QJsonObject a = overlays.at(i).toObject();
            const QString aName = a.value("class").toString();
            if (shot == name)
                *drawn << aName;
            if (!canvas.contains(rectOf(a)))
                faults << shot + QStringLiteral(": ") + aName + QStringLiteral(" off the canvas");
            for (int j = i + 1; j < overlays.size(); ++j) {
                const QJsonObject b = overlays.at(j).toObject();
                if (rectOf(a).intersects(rectOf(b)))
                    faults << shot + QStringLiteral(": ") + aName + QStringLiteral(" on ")
                                  + b.value("class").toString();
            }
            for (const QJsonValue& t : texts) {
                if (rectOf(a).intersects(rectOf(t.toObject())))
                    faults << shot + QStringLiteral(": ") + aName + QStringLiteral(" on the backdrop's ")
                                  + t.toObject().value("name").toString();
            }
        }
    }
    const int rendered = summary.value("frames").toObject().value("rendered").toInt();
    if (layout.value("frames_checked").toInt() != rendered)
        faults << QStringLiteral("%1 of %2 frames checked").arg(layout.value("frames_checked").toInt()).arg(rendered);
    if (layout.value("frames_with_faults").toInt() != 0) {
        faults << QStringLiteral("%1 frames with faults: %2")
                      .arg(layout.value("frames_with_faults").toInt())
                      .arg(QString::fromUtf8(QJsonDocument(layout.value("faults").toArray()).toJson()));
    }
    return faults;
}

} // namespace DemoRunOutput
