/*
 * Follows the simulator's fault log, a JSON object per line, by polling it every kReadEveryMs in
 * Read, which passes each complete line to HandleEvent to fill rows_, keyed by the fault's index.
 * Beside it, the host's own events (chat status changes, phone pictures, played sentences, chat
 * lines, gifts and vote changes) are kept as timestamps or counts. Rows() joins those to each
 * fault's end only when asked, so the chat, speech and phone columns come from the state at query
 * time. Stop reads the log a last time and takes the run's thanks and votes, so Json, Lines and
 * AudienceJson give final figures only after it. MergeAudience runs after the run and patches the
 * written summary files with the simulator's totals.
 */
#include "DemoSoakFaults.h"

#include "DemoFiles.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// The chat status value taken as logged in, the same value DemoSoak::kLoggedIn holds.
constexpr int kLoggedIn = 3;
constexpr char kPhoneDrop[] = "phone-drop";

// Seconds from a fault's end to a return, to one decimal: ended 10000 and back 13500 give "3.5 s";
// back 0 (not seen) gives "never".
QString After(qint64 ended, qint64 back)
{
    return back > 0 ? QStringLiteral("%1 s").arg(double(back - ended) / 1000.0, 0, 'f', 1) : QStringLiteral("never");
}

// Negative counts are the -1 of "unknown" and print as "?".
QString Figure(int n)
{
    return n < 0 ? QStringLiteral("?") : QString::number(n);
}

/// b - a, -1 when either is unknown.
int Between(int a, int b)
{
    return a < 0 || b < 0 ? -1 : b - a;
}

// A key missing from the marker event is read as -1 through toInt's default, so AudienceOf's
// differences turn unknown.
DemoSoakFaults::SimFigures FiguresOf(const QJsonObject& event)
{
    DemoSoakFaults::SimFigures figures;
    figures.giftsSent = event.value(QStringLiteral("gifts_sent")).toInt(-1);
    figures.giftsDelivered = event.value(QStringLiteral("gifts_delivered")).toInt(-1);
    figures.votesCast = event.value(QStringLiteral("votes_cast")).toInt(-1);
    figures.votesDelivered = event.value(QStringLiteral("votes_delivered")).toInt(-1);
    return figures;
}

} // namespace

// Lines delivered between the markers minus lines received between them. For example, delivered
// 100 at begin and 160 at back, received 500 and 550 at those markers: 60 - 50 = 10 lost. The
// result is clamped at 0, so more lines received than delivered never gives a negative loss.
int DemoSoakFaults::Row::ChatLinesLost(const QHash<QString, int>& receivedAt) const
{
    if (deliveredAtBegin < 0 || deliveredAtBack < 0 || !receivedAt.contains(markBegin) || !receivedAt.contains(markBack))
        return -1;
    return qMax(0, (deliveredAtBack - deliveredAtBegin) - (receivedAt.value(markBack) - receivedAt.value(markBegin)));
}

// The timer is only configured here; nothing is read until Start.
DemoSoakFaults::DemoSoakFaults(const QString& logPath, QObject* parent)
    : QObject(parent)
    , log_(logPath)
{
    reader_.setInterval(kReadEveryMs);
    connect(&reader_, &QTimer::timeout, this, &DemoSoakFaults::Read);
}

void DemoSoakFaults::Start()
{
    // With no log path the reader is never started, and Read returns at once when Stop calls it.
    if (log_.fileName().isEmpty())
        return;
    // The simulator makes the file before the host starts; reading begins with its first line.
    if (!log_.open(QIODevice::ReadOnly))
        qWarning("DemoSoakFaults::Start: cannot read the fault log %s: %s", qPrintable(log_.fileName()),
                 qPrintable(log_.errorString()));
    // The timer starts even when the open failed: Read tries to open the file again on every tick.
    reader_.start();
}

void DemoSoakFaults::Stop()
{
    // stopped_ is set before the last Read so that a phone-drop first read now is marked as not
    // caused instead of dropping the phone after the run.
    reader_.stop();
    stopped_ = true;
    Read();
    thanksAtStop_ = thanksShown_ ? thanksShown_() : -1;
    // -1 without the vote plug-in; a vote still running adds what it counted so far.
    const int counted = votesCounted_ ? votesCounted_() : -1;
    // Example: ended votes counted 12 and a vote still running with 5 give 17; with no vote
    // running, 12. Either figure unknown gives -1.
    votesAtStop_ = counted < 0 || votesOfEndedVotes_ < 0 ? -1 : votesOfEndedVotes_ + (voteRunning_ ? counted : 0);
}

void DemoSoakFaults::SetCounters(Counter thanksShown, Counter votesCounted)
{
    thanksShown_ = std::move(thanksShown);
    votesCounted_ = std::move(votesCounted);
}

void DemoSoakFaults::HandleGift()
{
    ++giftsReceived_;
}

void DemoSoakFaults::HandleVoteState(bool running)
{
    // A vote's counts stay until the next one starts: what an ended vote counted is added now.
    if (voteRunning_ && !running && votesOfEndedVotes_ >= 0) {
        const int counted = votesCounted_ ? votesCounted_() : -1;
        votesOfEndedVotes_ = counted < 0 ? -1 : votesOfEndedVotes_ + counted;
    }
    voteRunning_ = running;
    // Counted on every call, even one that repeats the current state; AudienceOf compares these
    // counts to tell whether a vote began or ended within a fault's window.
    ++voteChanges_;
}

void DemoSoakFaults::Read()
{
    // Opening is retried here while the file cannot be opened, so a log that appears late is still
    // read.
    if (!log_.isOpen() && (log_.fileName().isEmpty() || !log_.open(QIODevice::ReadOnly)))
        return;
    // partial_ keeps an incomplete last line across reads: reading "a\nb" handles "a" and keeps
    // "b" until its newline arrives.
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
    // A line that is not a JSON object becomes an empty object, so `what` is empty and the line is
    // skipped.
    const QJsonObject event = QJsonDocument::fromJson(line).object();
    const QString what = event.value(QStringLiteral("event")).toString();
    const qint64 at = qint64(event.value(QStringLiteral("t")).toDouble());
    if (what.isEmpty() || at <= 0 || !event.contains(QStringLiteral("index")))
        return false;
    // operator[] creates the row on the first event of an index; later events with the same index
    // update that row.
    Row& row = rows_[event.value(QStringLiteral("index")).toInt()];
    row.kind = event.value(QStringLiteral("kind")).toString();
    // The error is only replaced when the event has one, so an earlier event's error stays.
    if (event.contains(QStringLiteral("error")))
        row.error = event.value(QStringLiteral("error")).toString();
    const int delivered = event.value(QStringLiteral("chat_delivered")).toInt(-1);
    const QString mark = event.value(QStringLiteral("chat_mark")).toString();
    // A phone-drop whose drop failed already carries an error, so its end does not try to restart
    // a push that was never stopped.
    const bool phoneDrop = row.kind == QLatin1String(kPhoneDrop) && row.error.isEmpty();
    if (what == QLatin1String("begin")) {
        row.began = at;
        if (phoneDrop)
            ActOnPhone(row, true, at);
    } else if (what == QLatin1String("end")) {
        row.ended = at;
        if (phoneDrop)
            ActOnPhone(row, false, at);
        // Looked for at the end as well as on each picture, since pictures seen before the end was
        // read may already hold the answer.
        FindPhoneBack(row);
    } else if (what == QLatin1String("stream-back")) {
        row.streamBack = at;
        row.framesLost = qint64(event.value(QStringLiteral("frames_lost")).toDouble(-1));
    } else if (what != QLatin1String("chat-back"))
        return false;
    // Every event other than "begin" that carries a count and a mark fills the back fields, so a
    // later one replaces an earlier one's.
    if (delivered >= 0 && !mark.isEmpty()) {
        (what == QLatin1String("begin") ? row.deliveredAtBegin : row.deliveredAtBack) = delivered;
        (what == QLatin1String("begin") ? row.markBegin : row.markBack) = mark;
        (what == QLatin1String("begin") ? row.simAtBegin : row.simAtBack) = FiguresOf(event);
    }
    return true;
}

void DemoSoakFaults::ActOnPhone(Row& row, bool begin, qint64 at)
{
    // Only a begin gets the error; an end read after Stop leaves the row as it is.
    if (stopped_) {
        // The run is over and the phone stopped with it: nothing is dropped or resumed any more.
        if (begin)
            row.error = QStringLiteral("the run ended before the demo read the fault");
        return;
    }
    if (!phoneOwner_) {
        row.error = QStringLiteral("the demo runs no phone to drop");
        return;
    }
    QString error;
    if (!phoneOwner_(begin, &error)) {
        row.error = begin ? QStringLiteral("the phone could not be dropped: %1").arg(error)
                          : QStringLiteral("the phone's push could not be started again: %1").arg(error);
        qWarning("DemoSoakFaults::ActOnPhone: %s", qUtf8Printable(row.error));
        return;
    }
    // The later of the logged end and now, since the end event can be read up to a poll interval
    // late and the push resumes only now.
    if (!begin)
        row.phoneResumed = qMax(at, QDateTime::currentMSecsSinceEpoch());
}

void DemoSoakFaults::FindPhoneBack(Row& row) const
{
    const bool phoneDrop = row.kind == QLatin1String(kPhoneDrop);
    // Nothing to do before the end, once a picture was found, or for a phone-drop whose push has
    // not been restarted.
    if (row.ended <= 0 || row.phoneBack > 0 || (phoneDrop && row.phoneResumed <= 0))
        return;
    // pictures_ is in arrival order, so lower_bound finds the first picture at or after `from`.
    // Example: ended 10000, resumed 10400, pictures 9800, 10200, 10600: from 10400 finds 10600.
    const qint64 from = phoneDrop ? qMax(row.ended, row.phoneResumed) : row.ended;
    const auto first = std::lower_bound(pictures_.cbegin(), pictures_.cend(), from);
    if (first != pictures_.cend())
        row.phoneBack = *first;
}

void DemoSoakFaults::HandlePhonePicture(qint64 at)
{
    pictures_.push_back(at);
    // Pictures older than kPictureMemoryMs before the newest are dropped; a fault end read later
    // than that no longer finds its picture.
    while (!pictures_.empty() && pictures_.front() < at - kPictureMemoryMs)
        pictures_.pop_front();
    // Rows that already have a phoneBack, or have not ended, return at once in FindPhoneBack.
    for (Row& row : rows_)
        FindPhoneBack(row);
}

void DemoSoakFaults::HandleSpeechPlayed(qint64 at)
{
    // Kept for the whole run and searched by Rows with lower_bound, which needs these times in
    // order.
    spoken_.append(at);
}

void DemoSoakFaults::HandleChatLine(const QString& content)
{
    // Markers are counted too, so a marker's entry includes itself.
    ++received_;
    // The simulator's markers read "[fault <index> begin|back]".
    if (content.startsWith(QLatin1String("[fault ")) && content.endsWith(QLatin1Char(']'))) {
        // A marker text seen twice keeps the later count and snapshot.
        receivedAtMark_.insert(content, received_);
        // Every slot of the lines and gifts before the marker has run: the plug-ins' counts are
        // those of what arrived before it.
        Seen seen;
        seen.gifts = giftsReceived_;
        seen.thanks = thanksShown_ ? thanksShown_() : -1;
        seen.votes = votesCounted_ ? votesCounted_() : -1;
        seen.voteChanges = voteChanges_;
        seen.voteRunning = voteRunning_;
        seenAtMark_.insert(content, seen);
    }
}

void DemoSoakFaults::HandleChatStatus(int status, qint64 at)
{
    // Only changes between logged in and not are stored; a repeated state adds nothing.
    const bool in = status == kLoggedIn;
    if (chat_.isEmpty() || chat_.last().second != in)
        chat_.append(qMakePair(at, in));
}

// Walks the changes with the state they set. With changes (100 in), (200 out), (300 in): at 150
// the state is in and 150 is returned; at 250 the state is out and the next login, 300, is
// returned. Logged in after the last change returns `at`; never logged in returns 0.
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
    // Each row is a copy: chatBack and speechBack are worked out here at query time and never
    // stored in rows_.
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
    // Uses the computed rows; a fault that ended but could not be caused is not counted.
    for (const Row& row : Rows())
        n += row.ended > 0 && row.error.isEmpty() ? 1 : 0;
    return n;
}

DemoSoakFaults::Audience DemoSoakFaults::AudienceOf(const Row& row) const
{
    Audience a;
    a.giftsSent = Between(row.simAtBegin.giftsSent, row.simAtBack.giftsSent);
    a.giftsDelivered = Between(row.simAtBegin.giftsDelivered, row.simAtBack.giftsDelivered);
    a.votesCast = Between(row.simAtBegin.votesCast, row.simAtBack.votesCast);
    a.votesDelivered = Between(row.simAtBegin.votesDelivered, row.simAtBack.votesDelivered);
    const auto begin = seenAtMark_.constFind(row.markBegin);
    const auto back = seenAtMark_.constFind(row.markBack);
    // Without both markers' host snapshots the received, thanked and counted figures stay -1.
    if (row.markBegin.isEmpty() || row.markBack.isEmpty() || begin == seenAtMark_.cend() || back == seenAtMark_.cend())
        return a;
    a.giftsReceived = back->gifts - begin->gifts;
    a.giftsThanked = Between(begin->thanks, back->thanks);
    // A vote that started within the window counts from 0 again, one that ended stops counting:
    // the difference says nothing then.
    if (begin->voteChanges == back->voteChanges) {
        a.voteRunning = begin->voteRunning;
        // A vote running throughout gives the difference; no vote gives 0 when the counter could
        // be read, else -1.
        a.votesCounted = a.voteRunning ? Between(begin->votes, back->votes) : (begin->votes < 0 ? -1 : 0);
    }
    return a;
}

bool DemoSoakFaults::IsRecovered(const Row& row)
{
    // Within fails for a return never seen (0), so a missing stream, chat or phone return makes
    // the fault unrecovered.
    return row.ended > 0 && row.error.isEmpty() && Within(row.ended, row.streamBack) && Within(row.ended, row.chatBack)
        && (row.kind != QLatin1String(kPhoneDrop) || Within(row.ended, row.phoneBack));
}

int DemoSoakFaults::Recovered() const
{
    int n = 0;
    for (const Row& row : Rows())
        n += IsRecovered(row) ? 1 : 0;
    return n;
}

// "faults" of the soak section: [{kind, began, ended (epoch ms), stream_back_s, chat_back_s
// speech_back_s, phone_back_s (after the end; -1 never), frames_lost (-1 unknown), chat_lines_lost (delivered while logged in
// between the fault's begin and the chat's return and never received; -1 unknown),
// gifts {sent, delivered, received, thanked} and votes {cast, delivered, counted, vote_running}
// from the marker at the fault's begin to the one at the chat's return (-1 unknown), goal_s,
// recovered (within the goal; a phone-drop's phone as well), error}]
QJsonArray DemoSoakFaults::Json() const
{
    QJsonArray list;
    const auto after = [](qint64 ended, qint64 back) {
        // -1 in the JSON stands for a return not seen or a fault not ended.
        return back > 0 && ended > 0 ? double(back - ended) / 1000.0 : -1.0;
    };
    for (const Row& row : Rows()) {
        const Audience audience = AudienceOf(row);
        list.append(QJsonObject{{QStringLiteral("kind"), row.kind},
                                {QStringLiteral("began"), double(row.began)},
                                {QStringLiteral("ended"), double(row.ended)},
                                {QStringLiteral("stream_back_s"), after(row.ended, row.streamBack)},
                                {QStringLiteral("chat_back_s"), after(row.ended, row.chatBack)},
                                {QStringLiteral("speech_back_s"), after(row.ended, row.speechBack)},
                                {QStringLiteral("phone_back_s"), after(row.ended, row.phoneBack)},
                                {QStringLiteral("frames_lost"), double(row.framesLost)},
                                {QStringLiteral("chat_lines_lost"), row.ChatLinesLost(receivedAtMark_)},
                                {QStringLiteral("gifts"), QJsonObject{{QStringLiteral("sent"), audience.giftsSent},
                                                                      {QStringLiteral("delivered"), audience.giftsDelivered},
                                                                      {QStringLiteral("received"), audience.giftsReceived},
                                                                      {QStringLiteral("thanked"), audience.giftsThanked}}},
                                {QStringLiteral("votes"), QJsonObject{{QStringLiteral("cast"), audience.votesCast},
                                                                      {QStringLiteral("delivered"), audience.votesDelivered},
                                                                      {QStringLiteral("counted"), audience.votesCounted},
                                                                      {QStringLiteral("vote_running"), audience.voteRunning}}},
                                {QStringLiteral("goal_s"), double(kGoalMs) / 1000.0},
                                {QStringLiteral("recovered"), IsRecovered(row)},
                                {QStringLiteral("error"), row.error}});
    }
    return list;
}

QStringList DemoSoakFaults::Lines() const
{
    const QVector<Row> rows = Rows();
    // The run's audience line comes first, even with no faults in the table.
    QStringList lines{AudienceLine(AudienceJson())};
    if (rows.isEmpty())
        return lines;
    lines << QStringLiteral("  soak: faults %1 ended, %2 recovered within %3 s of their end")
                 .arg(Ended())
                 .arg(Recovered())
                 .arg(kGoalMs / 1000);
    // rows come in index order from the QMap; the first row's begin is the zero of the "+N s"
    // offsets.
    const qint64 first = rows.first().began;
    for (const Row& row : rows) {
        if (!row.error.isEmpty()) {
            lines << QStringLiteral("    %1: not caused (%2)").arg(row.kind, row.error);
            continue;
        }
        const int lost = row.ChatLinesLost(receivedAtMark_);
        const Audience audience = AudienceOf(row);
        // Each arg fills the lowest placeholder left: kind %1, offset %2, length %3, the four
        // returns %4 to %7, frames %8, lines %9, the recovered note %10, then the six audience
        // figures %11 to %16. The note thus ends the line although it is filled before them.
        lines << QStringLiteral("    %1 +%2 s for %3 s: stream back after %4, chat after %5, speech after %6, phone after %7, "
                                "%8 frames lost, %9 chat lines lost; gifts sent/received/thanked %11/%12/%13, vote lines "
                                "cast/delivered/counted %14/%15/%16%10")
                     .arg(row.kind)
                     .arg(double(row.began - first) / 1000.0, 0, 'f', 0)
                     .arg(row.ended > 0 ? double(row.ended - row.began) / 1000.0 : -1.0, 0, 'f', 1)
                     .arg(After(row.ended, row.streamBack), After(row.ended, row.chatBack), After(row.ended, row.speechBack),
                          After(row.ended, row.phoneBack))
                     .arg(row.framesLost < 0 ? QStringLiteral("?") : QString::number(row.framesLost))
                     .arg(lost < 0 ? QStringLiteral("?") : QString::number(lost))
                     .arg(IsRecovered(row) ? QString() : QStringLiteral(" — NOT RECOVERED in time"))
                     .arg(Figure(audience.giftsSent), Figure(audience.giftsReceived), Figure(audience.giftsThanked),
                          Figure(audience.votesCast), Figure(audience.votesDelivered),
                          audience.votesCounted >= 0 && !audience.voteRunning ? QStringLiteral("0 (no vote)")
                                                                             : Figure(audience.votesCounted));
    }
    return lines;
}

// The run's audience, as the host counted it; MergeAudience adds the simulator's figures.
QJsonObject DemoSoakFaults::AudienceJson() const
{
    // thanksAtStop_ and votesAtStop_ stay -1 until Stop has read them.
    return QJsonObject{{QStringLiteral("gifts_received"), giftsReceived_},
                       {QStringLiteral("thanks_shown"), thanksAtStop_},
                       {QStringLiteral("votes_counted"), votesAtStop_}};
}

QString DemoSoakFaults::AudienceLine(const QJsonObject& audience)
{
    // A key missing from `audience` reads as -1 and prints as "?".
    const auto figure = [&audience](const char* key) {
        return Figure(audience.value(QLatin1String(key)).toInt(-1));
    };
    return QStringLiteral("  soak: audience over the run: gifts sent %1, delivered %2, received %3, thanked %4; "
                          "vote lines cast %5, delivered %6, counted %7")
        .arg(figure("gifts_sent"), figure("gifts_delivered"), figure("gifts_received"), figure("thanks_shown"),
             figure("votes_cast"), figure("votes_delivered"), figure("votes_counted"));
}

bool DemoSoakFaults::MergeAudience(const QString& outDir, const QString& reportPath, QString* error)
{
    const QDir out(outDir);
    QByteArray summaryData, reportData, textData;
    const QString textPath = out.filePath(QStringLiteral("summary.txt"));
    // All three files must be read before anything is changed; the first failure returns with its
    // error.
    if (!DemoFiles::ReadAll(out.filePath(QStringLiteral("summary.json")), &summaryData, error)
        || !DemoFiles::ReadAll(reportPath, &reportData, error) || !DemoFiles::ReadAll(textPath, &textData, error))
        return false;
    QJsonObject summary = QJsonDocument::fromJson(summaryData).object();
    const QJsonObject sim = QJsonDocument::fromJson(reportData).object().value(QStringLiteral("audience")).toObject();
    QJsonObject soak = summary.value(QStringLiteral("soak")).toObject();
    // Returns true with the files untouched when there is nothing to merge.
    if (sim.isEmpty() || !soak.contains(QStringLiteral("audience")))
        return true; // an older simulator, or a run without the soak's section: nothing to add
    QJsonObject audience = soak.value(QStringLiteral("audience")).toObject();
    // The simulator's keys are added; a key that is also the host's takes the simulator's value.
    for (auto it = sim.constBegin(); it != sim.constEnd(); ++it)
        audience.insert(it.key(), it.value());
    soak.insert(QStringLiteral("audience"), audience);
    summary.insert(QStringLiteral("soak"), soak);
    QStringList text = QString::fromUtf8(textData).split(QLatin1Char('\n'));
    const QString line = AudienceLine(audience);
    // The old audience line is found by its prefix, the one AudienceLine writes, and replaced.
    for (QString& l : text) {
        if (l.startsWith(QLatin1String("  soak: audience over the run:")))
            l = line;
    }
    // summary.json is written before summary.txt; the text is not written when the JSON write
    // fails.
    return DemoFiles::WriteAtomically(out.filePath(QStringLiteral("summary.json")), QJsonDocument(summary).toJson(),
                                      error)
           && DemoFiles::WriteAtomically(textPath, text.join(QLatin1Char('\n')).toUtf8(), error);
}
