#include "DemoSoakFaults.h"

#include <QJsonDocument>

#include <algorithm>
#include <QJsonObject>

namespace {

constexpr int kLoggedIn = 3;

QString After(qint64 ended, qint64 back)
{
    return back > 0 ? QStringLiteral("%1 s").arg(double(back - ended) / 1000.0, 0, 'f', 1) : QStringLiteral("never");
}

} // namespace

int DemoSoakFaults::Row::ChatLinesLost(const QHash<QString, int>& receivedAt) const
{
    if (deliveredAtBegin < 0 || deliveredAtBack < 0 || !receivedAt.contains(markBegin) || !receivedAt.contains(markBack))
        return -1;
    return qMax(0, (deliveredAtBack - deliveredAtBegin) - (receivedAt.value(markBack) - receivedAt.value(markBegin)));
}

DemoSoakFaults::DemoSoakFaults(const QString& logPath, QObject* parent)
    : QObject(parent)
    , log_(logPath)
{
    reader_.setInterval(kReadEveryMs);
    connect(&reader_, &QTimer::timeout, this, &DemoSoakFaults::Read);
}

void DemoSoakFaults::Start()
{
    if (log_.fileName().isEmpty())
        return;
    // The simulator makes the file before the host starts; reading begins with its first line.
    if (!log_.open(QIODevice::ReadOnly))
        qWarning("DemoSoakFaults::Start: cannot read the fault log %s: %s", qPrintable(log_.fileName()),
                 qPrintable(log_.errorString()));
    reader_.start();
}

void DemoSoakFaults::Stop()
{
    reader_.stop();
    Read();
}

void DemoSoakFaults::Read()
{
    if (!log_.isOpen() && (log_.fileName().isEmpty() || !log_.open(QIODevice::ReadOnly)))
        return;
    partial_ += log_.readAll();
    int from = 0;
    for (int nl = partial_.indexOf('\n'); nl >= 0; nl = partial_.indexOf('\n', from)) {
        HandleEvent(partial_.mid(from, nl - from));
        from = nl + 1;
    }
    partial_.remove(0, from);
}

bool DemoSoakFaults::HandleEvent(const QByteArray& line)
{
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    const QString what = event.value(QStringLiteral("event")).toString();
    const qint64 at = qint64(event.value(QStringLiteral("t")).toDouble());
    if (what.isEmpty() || at <= 0 || !event.contains(QStringLiteral("index")))
        return false;
    Row& row = rows_[event.value(QStringLiteral("index")).toInt()];
    row.kind = event.value(QStringLiteral("kind")).toString();
    if (event.contains(QStringLiteral("error")))
        row.error = event.value(QStringLiteral("error")).toString();
    const int delivered = event.value(QStringLiteral("chat_delivered")).toInt(-1);
    const QString mark = event.value(QStringLiteral("chat_mark")).toString();
    if (what == QLatin1String("begin"))
        row.began = at;
    else if (what == QLatin1String("end"))
        row.ended = at;
    else if (what == QLatin1String("stream-back")) {
        row.streamBack = at;
        row.framesLost = qint64(event.value(QStringLiteral("frames_lost")).toDouble(-1));
    } else if (what != QLatin1String("chat-back"))
        return false;
    if (delivered >= 0 && !mark.isEmpty()) {
        (what == QLatin1String("begin") ? row.deliveredAtBegin : row.deliveredAtBack) = delivered;
        (what == QLatin1String("begin") ? row.markBegin : row.markBack) = mark;
    }
    return true;
}

void DemoSoakFaults::HandleSpeechPlayed(qint64 at)
{
    spoken_.append(at);
}

void DemoSoakFaults::HandleChatLine(const QString& content)
{
    ++received_;
    // The simulator's markers read "[fault <index> begin|back]".
    if (content.startsWith(QLatin1String("[fault ")) && content.endsWith(QLatin1Char(']')))
        receivedAtMark_.insert(content, received_);
}

void DemoSoakFaults::HandleChatStatus(int status, qint64 at)
{
    const bool in = status == kLoggedIn;
    if (chat_.isEmpty() || chat_.last().second != in)
        chat_.append(qMakePair(at, in));
}

qint64 DemoSoakFaults::ChatLoggedInFrom(qint64 at) const
{
    bool in = false; // the state at `at`
    for (const auto& change : chat_) {
        if (change.first <= at) {
            in = change.second;
            continue;
        }
        if (in)
            return at;
        if (change.second)
            return change.first;
    }
    return in ? at : 0;
}

QVector<DemoSoakFaults::Row> DemoSoakFaults::Rows() const
{
    QVector<Row> rows;
    for (Row row : rows_) {
        if (row.ended > 0) {
            row.chatBack = ChatLoggedInFrom(row.ended);
            const auto played = std::lower_bound(spoken_.cbegin(), spoken_.cend(), row.ended);
            row.speechBack = played == spoken_.cend() ? 0 : *played;
        }
        rows << row;
    }
    return rows;
}

int DemoSoakFaults::Ended() const
{
    int n = 0;
    for (const Row& row : Rows())
        n += row.ended > 0 && row.error.isEmpty() ? 1 : 0;
    return n;
}

int DemoSoakFaults::Recovered() const
{
    int n = 0;
    for (const Row& row : Rows())
        n += row.ended > 0 && row.error.isEmpty() && Within(row.ended, row.streamBack) && Within(row.ended, row.chatBack);
    return n;
}

// "faults" of the soak section: [{kind, began, ended (epoch ms), stream_back_s, chat_back_s
// speech_back_s (after the end; -1 never), frames_lost (-1 unknown), chat_lines_lost (delivered while logged in
// between the fault's begin and the chat's return and never received; -1 unknown), goal_s,
// recovered (within the goal), error}]
QJsonArray DemoSoakFaults::Json() const
{
    QJsonArray list;
    const auto after = [](qint64 ended, qint64 back) {
        return back > 0 && ended > 0 ? double(back - ended) / 1000.0 : -1.0;
    };
    for (const Row& row : Rows()) {
        list.append(QJsonObject{{QStringLiteral("kind"), row.kind},
                                {QStringLiteral("began"), double(row.began)},
                                {QStringLiteral("ended"), double(row.ended)},
                                {QStringLiteral("stream_back_s"), after(row.ended, row.streamBack)},
                                {QStringLiteral("chat_back_s"), after(row.ended, row.chatBack)},
                                {QStringLiteral("speech_back_s"), after(row.ended, row.speechBack)},
                                {QStringLiteral("frames_lost"), double(row.framesLost)},
                                {QStringLiteral("chat_lines_lost"), row.ChatLinesLost(receivedAtMark_)},
                                {QStringLiteral("goal_s"), double(kGoalMs) / 1000.0},
                                {QStringLiteral("recovered"), row.ended > 0 && row.error.isEmpty()
                                                                  && Within(row.ended, row.streamBack)
                                                                  && Within(row.ended, row.chatBack)},
                                {QStringLiteral("error"), row.error}});
    }
    return list;
}

QStringList DemoSoakFaults::Lines() const
{
    const QVector<Row> rows = Rows();
    if (rows.isEmpty())
        return {};
    QStringList lines;
    lines << QStringLiteral("  soak: faults %1 ended, %2 recovered within %3 s of their end")
                 .arg(Ended())
                 .arg(Recovered())
                 .arg(kGoalMs / 1000);
    const qint64 first = rows.first().began;
    for (const Row& row : rows) {
        if (!row.error.isEmpty()) {
            lines << QStringLiteral("    %1: not caused (%2)").arg(row.kind, row.error);
            continue;
        }
        const int lost = row.ChatLinesLost(receivedAtMark_);
        lines << QStringLiteral("    %1 +%2 s for %3 s: stream back after %4, chat after %5, speech after %6, %7 frames lost, %8 chat lines lost%9")
                     .arg(row.kind)
                     .arg(double(row.began - first) / 1000.0, 0, 'f', 0)
                     .arg(row.ended > 0 ? double(row.ended - row.began) / 1000.0 : -1.0, 0, 'f', 1)
                     .arg(After(row.ended, row.streamBack), After(row.ended, row.chatBack), After(row.ended, row.speechBack))
                     .arg(row.framesLost < 0 ? QStringLiteral("?") : QString::number(row.framesLost))
                     .arg(lost < 0 ? QStringLiteral("?") : QString::number(lost))
                     .arg(Within(row.ended, row.streamBack) && Within(row.ended, row.chatBack) ? QString()
                                                                                                : QStringLiteral(" — NOT RECOVERED in time"));
    }
    return lines;
}
