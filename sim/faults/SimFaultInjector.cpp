/*
 * Runs a plan of timed faults against a SimPlatform. Start() arms a single-shot begin timer for
 * each fault, plus an end timer when it has a duration, and Act() switches the matching part of
 * the platform on or off. Each Record keeps snapshots taken at begin and end: ingest frames and
 * fps, and chat lines delivered. The periodic Watch() notes when ingest frames and a logged-in
 * chat session are seen again after each end. Begin, end and recovery are reported through
 * Event(), and Json() and Lines() summarise the records. Stop() ends whatever is still on; a Begin
 * after Stop does nothing.
 */
#include "SimFaultInjector.h"

#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "SimPlatform.h"
#include "impairedrelay.h"

#include <QDateTime>

#include <cmath>

namespace {

qint64 Now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

/// Seconds from `from` to `to` (epoch ms), -1 when either is unknown.
double SecondsAfter(qint64 from, qint64 to)
{
    // Rounds to tenths of a second. Example: from 1000 to 3460 gives 2460 / 100 = 24.6, which
    // rounds to 25 and gives 2.5 s.
    return from > 0 && to > 0 ? std::round(double(to - from) / 100.0) / 10.0 : -1;
}

} // namespace

QString SimFaultInjector::MarkerText(int index, const QString& when)
{
    return QStringLiteral("[fault %1 %2]").arg(index).arg(when);
}

// Returns the chat lines delivered after the marker, or -1 when no chat session is open and logged
// in, in which case no marker is sent.
int SimFaultInjector::SendMarker(int index, const QString& when)
{
    if (!ChatLoggedIn())
        return -1;
    platform_->SendChatLine(kMarkerUid, QStringLiteral("simulator"), MarkerText(index, when));
    return ChatLinesDelivered();
}

// The frames expected at the begin fps over the time from begin to stream back, minus those
// received. Example: 30 fps over 4000 ms expects 120; with 20 received, 100 are lost. The result
// never goes below 0, and it is -1 when any figure is missing.
qint64 SimFaultInjector::Record::FramesLost() const
{
    if (fpsAtBegin <= 0 || streamBackAt <= 0 || framesAtBegin < 0 || framesAtBack < 0)
        return -1;
    const qint64 expected = qint64(std::llround(fpsAtBegin * double(streamBackAt - beganAt) / 1000.0));
    return qMax<qint64>(0, expected - (framesAtBack - framesAtBegin));
}

SimFaultInjector::SimFaultInjector(SimPlatform* platform, const QVector<SimFault>& plan, QObject* parent)
    : QObject(parent)
    , platform_(platform)
{
    for (const SimFault& fault : plan) {
        Record record;
        record.fault = fault;
        records_ << record;
    }
    watch_.setInterval(kWatchEveryMs);
    connect(&watch_, &QTimer::timeout, this, &SimFaultInjector::Watch);
}

SimFaultInjector::~SimFaultInjector()
{
    Stop();
}

void SimFaultInjector::SetOutside(SimFault::Kind kind, Outside act)
{
    outside_.insert(int(kind), std::move(act));
}

void SimFaultInjector::LeaveToLogReader(SimFault::Kind kind)
{
    // Registers an action that does nothing and reports success, so the fault counts as done.
    SetOutside(kind, [](bool, QString*) { return true; });
}

void SimFaultInjector::Start()
{
    clock_.start();
    for (int i = 0; i < records_.size(); ++i) {
        const SimFault& fault = records_[i].fault;
        auto* begin = new QTimer(this);
        begin->setSingleShot(true);
        connect(begin, &QTimer::timeout, this, [this, i] { Begin(i); });
        // Delays are measured from Start() and clamped to INT_MAX, the largest a QTimer takes.
        begin->start(int(qMin<qint64>(fault.atMs, INT_MAX)));
        timers_ << begin;
        if (fault.forMs <= 0)
            continue; // ends when the platform sees its end (Watch)
        auto* end = new QTimer(this);
        end->setSingleShot(true);
        connect(end, &QTimer::timeout, this, [this, i] { End(i); });
        end->start(int(qMin<qint64>(fault.atMs + fault.forMs, INT_MAX)));
        timers_ << end;
    }
    watch_.start();
}

// Runs only once; the destructor also calls it. Faults that began and have not ended are ended
// here, so their parts are switched back.
void SimFaultInjector::Stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    for (QTimer* timer : qAsConst(timers_))
        timer->stop();
    for (int i = 0; i < records_.size(); ++i) {
        if (records_[i].beganAt > 0 && records_[i].endedAt == 0)
            End(i);
    }
    watch_.stop();
}

bool SimFaultInjector::AllEnded() const
{
    for (const Record& record : records_) {
        // A fault that never began counts as not ended.
        if (record.beganAt == 0 || record.endedAt == 0)
            return false;
    }
    return true;
}

int SimFaultInjector::ChatLinesDelivered() const
{
    int lines = 0;
    for (ChatSimServer* server : platform_->ChatServers())
        lines += server->Delivered(QStringLiteral("chatmessage"));
    return lines;
}

int SimFaultInjector::GiftsDelivered() const
{
    int gifts = 0;
    for (ChatSimServer* server : platform_->ChatServers())
        gifts += server->Delivered(QStringLiteral("Gift.Display"));
    return gifts;
}

qint64 SimFaultInjector::IngestFrames() const
{
    return platform_->Ingest().Figures().frames;
}

bool SimFaultInjector::ChatLoggedIn() const
{
    for (ChatSimServer* server : platform_->ChatServers()) {
        for (ChatSimSession* session : server->Sessions()) {
            if (session->IsOpen() && session->LoggedIn())
                return true;
        }
    }
    return false;
}

void SimFaultInjector::Begin(int index)
{
    if (stopped_)
        return;
    Record& record = records_[index];
    const IngestFiguresSnapshot figures = platform_->Ingest().Figures();
    record.framesAtBegin = figures.frames;
    // fps is taken only while the ingest is pushing; 0 later makes FramesLost report -1.
    record.fpsAtBegin = figures.pushing ? figures.fps : 0;
    record.chatMarkBegin = SendMarker(index, QStringLiteral("begin"));
    record.chatLinesAtBegin = ChatLinesDelivered();
    record.beganAt = Now();
    // A failed Act leaves done false with the reason in error, and End() then skips switching
    // back.
    record.done = Act(record.fault, true, &record.error);
    Tell("begin", index, record.beganAt);
}

void SimFaultInjector::End(int index)
{
    Record& record = records_[index];
    // Each fault ends only once, and only after it began, whether by timer, Watch or Stop.
    if (record.beganAt == 0 || record.endedAt != 0)
        return;
    QString error;
    if (record.done && !Act(record.fault, false, &error)) {
        record.done = false;
        record.error = error;
    }
    record.endedAt = Now();
    record.chatLinesAtEnd = ChatLinesDelivered();
    Tell("end", index, record.endedAt);
    Watch(); // a part that never went away is back at once
}

bool SimFaultInjector::Act(const SimFault& fault, bool begin, QString* error)
{
    SimApiServer& api = platform_->Api();
    ImpairedRelay* path = platform_->TunnelPath();
    // Faults with a duration of their own (ChatDrop, IngestCrash) act only at begin, and the
    // platform restores them itself. ApiSignedOut also acts only at begin and is ended by Watch
    // once logins rise.
    switch (fault.kind) {
    case SimFault::Kind::ChatDrop:
        if (begin)
            platform_->CrashChat(int(fault.forMs)); // comes back by itself
        return true;
    case SimFault::Kind::ChatRefuse:
        platform_->RefuseChatLogins(begin);
        return true;
    case SimFault::Kind::ApiError:
        api.setFault(begin ? SimApiServer::Fault{int(fault.amount), 0} : SimApiServer::Fault{});
        return true;
    case SimFault::Kind::ApiSlow:
        api.setFault(begin ? SimApiServer::Fault{0, int(fault.amount)} : SimApiServer::Fault{});
        return true;
    case SimFault::Kind::ApiSignedOut:
        if (begin) {
            loginsAtExpiry_ = api.logins();
            api.expireToken();
        }
        return true;
    case SimFault::Kind::IngestCrash:
        if (begin)
            platform_->Ingest().Crash(int(fault.forMs));
        return true;
    case SimFault::Kind::IngestRefuse:
        platform_->RefuseIngest(begin);
        return true;
    case SimFault::Kind::TunnelLoss:
    case SimFault::Kind::TunnelOutage:
        if (!path) {
            *error = QStringLiteral("the platform has no tunnel path");
            return false;
        }
        if (fault.kind == SimFault::Kind::TunnelLoss)
            path->SetLoss(begin ? fault.amount : 0);
        else
            path->SetBlackhole(begin);
        return true;
    case SimFault::Kind::PhoneDrop:
    case SimFault::Kind::SoundRestart: {
        const auto act = outside_.constFind(int(fault.kind));
        if (act == outside_.constEnd()) {
            *error = QStringLiteral("nobody here owns what %1 acts on").arg(SimFaultPlan::Name(fault.kind));
            return false;
        }
        return (*act)(begin, error);
    }
    }
    // Reached only for a kind the switch does not handle; that fault is reported as not done.
    return false;
}

void SimFaultInjector::Watch()
{
    // Frame count and chat state are read at most once per pass and shared by all records.
    const qint64 now = Now();
    bool framesRead = false;
    qint64 frames = 0;
    bool chatRead = false;
    bool chat = false;
    for (int i = 0; i < records_.size(); ++i) {
        Record& record = records_[i];
        if (record.beganAt == 0)
            continue;
        if (record.endedAt == 0) {
            // An expired token is over once the streamer has signed in again.
            if (record.fault.kind == SimFault::Kind::ApiSignedOut && platform_->Api().logins() > loginsAtExpiry_)
                End(i);
            continue;
        }
        // Records ended more than kWatchLimitMs ago are no longer watched, so their recovery stays
        // unseen.
        if (now - record.endedAt > kWatchLimitMs)
            continue;
        if (record.streamBackAt == 0) {
            if (!framesRead) {
                frames = IngestFrames();
                framesRead = true;
            }
            // Back: a frame came in after the end (compared with the count at the last look).
            if (record.framesAtBack >= 0 && frames > record.framesAtBack) {
                record.streamBackAt = now;
                record.framesAtBack = frames;
                Tell("stream-back", i, now);
            }
            record.framesAtBack = frames;
        }
        if (record.chatBackAt == 0) {
            if (!chatRead) {
                chat = ChatLoggedIn();
                chatRead = true;
            }
            if (chat) {
                record.chatBackAt = now;
                record.chatMarkBack = SendMarker(i, QStringLiteral("back"));
                Tell("chat-back", i, now);
            }
        }
    }
}

void SimFaultInjector::Tell(const char* what, int index, qint64 at)
{
    const Record& record = records_[index];
    QJsonObject event{{QStringLiteral("event"), QLatin1String(what)},
                      {QStringLiteral("index"), index},
                      {QStringLiteral("kind"), SimFaultPlan::Name(record.fault.kind)},
                      {QStringLiteral("t"), double(at)}};
    if (!record.done)
        event.insert(QStringLiteral("error"), record.error);
    // frames_lost goes with the event stamped at the moment the stream came back.
    if (record.streamBackAt == at)
        event.insert(QStringLiteral("frames_lost"), double(record.FramesLost()));
    const bool begin = qstrcmp(what, "begin") == 0;
    // Only begin and chat-back events carry a marker, and only when it was sent (mark >= 0).
    const int mark = begin ? record.chatMarkBegin : qstrcmp(what, "chat-back") == 0 ? record.chatMarkBack : -1;
    if (mark >= 0) {
        event.insert(QStringLiteral("chat_mark"), MarkerText(index, begin ? QStringLiteral("begin") : QStringLiteral("back")));
        event.insert(QStringLiteral("chat_delivered"), mark);
        event.insert(QStringLiteral("gifts_delivered"), GiftsDelivered());
        // Extra figures from the optional callback are merged into the event and may replace keys
        // set above.
        if (markerFigures_) {
            const QJsonObject figures = markerFigures_();
            for (auto it = figures.constBegin(); it != figures.constEnd(); ++it)
                event.insert(it.key(), it.value());
        }
    }
    emit Event(event);
}

QJsonArray SimFaultInjector::Json() const
{
    QJsonArray list;
    for (const Record& r : records_) {
        list.append(QJsonObject{
            {QStringLiteral("kind"), SimFaultPlan::Name(r.fault.kind)},
            {QStringLiteral("at_s"), double(r.fault.atMs) / 1000.0},
            {QStringLiteral("for_s"), double(r.fault.forMs) / 1000.0},
            {QStringLiteral("amount"), r.fault.amount},
            {QStringLiteral("began"), double(r.beganAt)},
            {QStringLiteral("ended"), double(r.endedAt)},
            {QStringLiteral("done"), r.done},
            {QStringLiteral("error"), r.error},
            {QStringLiteral("stream_back_s"), SecondsAfter(r.endedAt, r.streamBackAt)},
            {QStringLiteral("chat_back_s"), SecondsAfter(r.endedAt, r.chatBackAt)},
            {QStringLiteral("frames_lost"), double(r.FramesLost())},
            {QStringLiteral("chat_lines"), r.chatLinesAtEnd - r.chatLinesAtBegin},
        });
    }
    return list;
}

QStringList SimFaultInjector::Lines() const
{
    QStringList lines;
    lines << QStringLiteral("faults: %1 scheduled").arg(records_.size());
    const auto back = [](double s) {
        return s < 0 ? QStringLiteral("not seen") : QStringLiteral("%1 s after its end").arg(s, 0, 'f', 1);
    };
    for (const Record& r : records_) {
        QString line = QStringLiteral("  %1 at %2 s for %3 s: ")
                           .arg(SimFaultPlan::Name(r.fault.kind))
                           .arg(double(r.fault.atMs) / 1000.0, 0, 'f', 1)
                           .arg(double(r.fault.forMs) / 1000.0, 0, 'f', 1);
        // The cases are checked in this order, so a fault that failed is reported as not done even
        // when it also ended.
        if (r.beganAt == 0) {
            line += QStringLiteral("never began");
        } else if (!r.done) {
            line += QStringLiteral("not done (%1)").arg(r.error);
        } else if (r.endedAt == 0) {
            line += QStringLiteral("still on at the end");
        } else {
            line += QStringLiteral("stream %1, chat %2, %3 frames lost")
                        .arg(back(SecondsAfter(r.endedAt, r.streamBackAt)), back(SecondsAfter(r.endedAt, r.chatBackAt)))
                        .arg(r.FramesLost() < 0 ? QStringLiteral("?") : QString::number(r.FramesLost()));
        }
        lines << line;
    }
    return lines;
}
