// velmar_sim: the simulated Velmar platform on loopback, with a live room's audience.
//
// Starts the web API (HTTPS with a per-run certificate authority, or HTTP), the chat servers and the
// acceleration service (plain HTTP, checking the kit's default account) on free ports, and the two
// CDNs of the speed tests (their nodes on loopback addresses of their own), writes what a client
// needs to reach them into an info file, and plays the room until the duration ends or it is
// told to stop (Ctrl-C, SIGTERM). It then prints its summary.
// A crash request (SIGUSR1) makes the chat service die and come back after --chat-down seconds;
// SIGUSR2 does the same to the live ingest (--ingest-down seconds).
// The live ingest takes pushes with the key of the last StartLive, directly, through the
// acceleration service's access point (a forwarder) or through the tunnel server; the summary
// ends with what it received, and --report writes the same as JSON.
// Faults on demand: --faults FILE and --fault LINE give a schedule (SimFaultPlan) that is played
// from the simulator's start; --fault-log writes each fault's begin, end and the parts' return as
// JSON lines as they happen, and the summary and report say what became of each. With
// --sound-server DIR the simulator runs the private sound server the faults may kill. A fault of
// something the simulator does not own (the demo's stand-in phone) is left to the program that
// follows the log with --fault-by-log-reader KIND.
#include "CrashRequest.h"
#include "IngestForwarder.h"
#include "KitVersion.h"
#include "QuitOnSignal.h"
#include "SimAccelServer.h"
#include "SimFaultInjector.h"
#include "SimSoundServer.h"
#include "SimLiveRoom.h"
#include "SimPlatform.h"
#include "SimSpeedNetworks.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// QSaveFile writes to a temporary file and renames it over the target on commit, so a reader never
// finds a half-written file; the owner-only permissions are set before any data goes in. Returns
// false when the file cannot be opened or the commit fails, which is also where write errors show
// up.
bool writePrivate(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(data);
    return file.commit();
}

// Each frame keeps only its arrival time, frame type and whole request; the message code is not
// written.
QJsonArray FramesJson(const QList<SimPlatform::PublisherFrame>& frames)
{
    QJsonArray list;
    for (const SimPlatform::PublisherFrame& f : frames)
        list.append(QJsonObject{
            {QStringLiteral("at"), f.at}, {QStringLiteral("type"), f.type}, {QStringLiteral("json"), f.json}});
    return list;
}

// Prints the ingest's own lines, the route counts, all publisher states on one line as "[time
// state N]", then one line per publisher report. Fields a frame lacks print as 0, because toInt on
// an absent value gives 0.
void PrintLiveSummary(SimPlatform& platform, const IngestFiguresSnapshot& figures)
{
    for (const QString& line : figures.Lines())
        std::printf("%s\n", qPrintable(line));
    std::printf("  routes: %d connection(s) through the access point, %llu tunnel session(s)\n",
                platform.AccessPoint().Connections(), static_cast<unsigned long long>(platform.TunnelSessions()));
    const auto states = platform.PublisherStates();
    std::printf("publisher states: %d", int(states.size()));
    for (const SimPlatform::PublisherFrame& f : states) {
        const QJsonObject data = f.json.value(QStringLiteral("data")).toObject();
        std::printf(" [%s state %d]", qPrintable(f.at), data.value(QStringLiteral("state")).toInt());
    }
    std::printf("\n");
    const auto reports = platform.PublisherReports();
    std::printf("publisher reports: %d\n", int(reports.size()));
    for (const SimPlatform::PublisherFrame& f : reports) {
        const QJsonObject& r = f.json;
        std::printf("  %s: %dx%d, %d fps, %d kbit/s, frame %d, %d lost, %d bytes\n", qPrintable(f.at),
                    r.value(QStringLiteral("rpWid")).toInt(), r.value(QStringLiteral("rpHei")).toInt(),
                    r.value(QStringLiteral("rate")).toInt(), r.value(QStringLiteral("bitRate")).toInt(),
                    r.value(QStringLiteral("frame")).toInt(), r.value(QStringLiteral("lostFrameNum")).toInt(),
                    r.value(QStringLiteral("totalFrameLength")).toInt());
    }
}

/// What the audience sent over the run so far: gifts, and vote lines cast and delivered to the
/// logged-in streamer (the gifts delivered are the fault injector's to count).
QJsonObject AudienceJson(const SimLiveRoom& live)
{
    // The three figures are the room's running counts at the time of the call, so the marker
    // figures and the final report each see the values of their moment.
    return QJsonObject{{QStringLiteral("gifts_sent"), live.Counts().gifts},
                       {QStringLiteral("votes_cast"), live.Counts().votesCast},
                       {QStringLiteral("votes_delivered"), live.Counts().votesDelivered}};
}

// The audience block gets gifts_delivered from the fault injector, next to the counts the room
// itself keeps. The file gets default permissions, unlike the info file, and false comes back when
// it cannot be opened or committed.
bool WriteReport(const QString& path, SimPlatform& platform, const IngestFiguresSnapshot& figures,
                 const SimFaultInjector& faults, const SimLiveRoom& live)
{
    QJsonObject audience = AudienceJson(live);
    audience.insert(QStringLiteral("gifts_delivered"), faults.GiftsDelivered());
    QJsonArray calls;
    for (const SimApiServer::LiveCall& call : platform.Api().liveCalls()) {
        calls.append(QJsonObject{{QStringLiteral("endpoint"), QString::fromStdString(call.endpoint)},
                                 {QStringLiteral("params"), call.params},
                                 {QStringLiteral("signedIn"), call.signedIn}});
    }
    // tunnelSessions goes in as a double because QJsonValue takes no 64-bit unsigned value; a
    // double is exact up to 2^53.
    const QJsonObject report{
        {QStringLiteral("ingest"), figures.Json()},
        {QStringLiteral("accessPointConnections"), platform.AccessPoint().Connections()},
        {QStringLiteral("tunnelSessions"), double(platform.TunnelSessions())},
        {QStringLiteral("liveCalls"), calls},
        {QStringLiteral("publisherStates"), FramesJson(platform.PublisherStates())},
        {QStringLiteral("publisherReports"), FramesJson(platform.PublisherReports())},
        {QStringLiteral("faults"), faults.Json()},
        {QStringLiteral("chatLinesDelivered"), faults.ChatLinesDelivered()},
        {QStringLiteral("audience"), audience},
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(report).toJson());
    return file.commit();
}

} // namespace

int main(int argc, char** argv)
{
    // The application object comes first: OnCrashRequest and OnIngestCrashRequest must be called
    // after it exists, and every server below is driven by its event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmar_sim"));
    QCoreApplication::setApplicationVersion(KitVersion());
    // Ctrl-C and SIGTERM end the event loop instead of killing the process, so the shutdown and
    // the summary after app.exec() still run.
    QuitOnSignal();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The simulated Velmar platform (web API and chat servers) on loopback."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption infoOpt(QStringLiteral("info"), QStringLiteral("Write the addresses a client needs to <file> (JSON, owner-only)."), QStringLiteral("file"));
    const QCommandLineOption durationOpt(QStringLiteral("duration"), QStringLiteral("Stop after <seconds> (0: run until stopped)."), QStringLiteral("seconds"), QStringLiteral("0"));
    const QCommandLineOption viewersOpt(QStringLiteral("viewers"), QStringLiteral("Number of viewers in the room."), QStringLiteral("n"), QStringLiteral("40"));
    const QCommandLineOption rateOpt(QStringLiteral("rate"), QStringLiteral("Chat lines per second."), QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Seed of the audience's behaviour."), QStringLiteral("n"), QStringLiteral("20261213"));
    const QCommandLineOption chatServersOpt(QStringLiteral("chat-servers"), QStringLiteral("Number of chat servers."), QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption pollOpt(QStringLiteral("poll-at"), QStringLiteral("Open a poll <seconds> after start without waiting for the streamer to announce one (-1: only when announced)."), QStringLiteral("seconds"), QStringLiteral("-1"));
    const QCommandLineOption uploadOpt(QStringLiteral("upload-mbps"), QStringLiteral("Rate the simulated CDN upload nodes of the speed tests allow, Mbit/s."), QStringLiteral("n"), QStringLiteral("80"));
    const QCommandLineOption plainOpt(QStringLiteral("plain-http"), QStringLiteral("Serve the API over plain HTTP instead of HTTPS."));
    const QCommandLineOption captchaOpt(QStringLiteral("captcha"), QStringLiteral("The streamer's logins need the captcha (as for an account the platform flagged)."));
    const QCommandLineOption chatDownOpt(QStringLiteral("chat-down"), QStringLiteral("Seconds the chat servers stay away after a crash request (SIGUSR1)."), QStringLiteral("seconds"), QStringLiteral("3"));
    const QCommandLineOption ingestDownOpt(
        QStringLiteral("ingest-down"),
        QStringLiteral("Seconds the live ingest stays away after a crash request (SIGUSR2)."),
        QStringLiteral("seconds"), QStringLiteral("3"));
    const QCommandLineOption snapshotsOpt(QStringLiteral("ingest-snapshots"),
                                          QStringLiteral("Write what the audience sees to <dir> every 10 s (viewer.png "
                                                         "and viewer_<seconds>s.png; none by default)."),
                                          QStringLiteral("dir"));
    const QCommandLineOption reportOpt(
        QStringLiteral("report"),
        QStringLiteral(
            "At the end, write the ingest's figures and the publisher reports and states received to <file> (JSON)."),
        QStringLiteral("file"));
    const QCommandLineOption faultsOpt(
        QStringLiteral("faults"),
        QStringLiteral("Play the fault schedule in <file>: one \"<when> <kind> [<how long>] [<figure>]\" a line, "
                       "times from the simulator's start (e.g. \"90s chat-drop 10s\")."),
        QStringLiteral("file"));
    const QCommandLineOption faultOpt(QStringLiteral("fault"),
                                      QStringLiteral("One fault in the schedule's line form; may be given again."),
                                      QStringLiteral("line"));
    const QCommandLineOption faultLogOpt(
        QStringLiteral("fault-log"),
        QStringLiteral("Write each fault's begin and end and the parts' return to <file> as they happen (JSON lines)."),
        QStringLiteral("file"));
    const QCommandLineOption soundOpt(
        QStringLiteral("sound-server"),
        QStringLiteral("Run a private PulseAudio server with a null sink, its socket <dir>/native, which "
                       "sound-restart faults kill and start again."),
        QStringLiteral("dir"));
    const QCommandLineOption byLogOpt(
        QStringLiteral("fault-by-log-reader"),
        QStringLiteral("Faults of <kind> (e.g. phone-drop: the demo owns its stand-in phone) are done by the program "
                       "that follows --fault-log, as it reads their begin and end; they are recorded as done. May be "
                       "given again."),
        QStringLiteral("kind"));
    parser.addOptions({infoOpt, durationOpt, viewersOpt, rateOpt, seedOpt, chatServersOpt, pollOpt, plainOpt,
                       chatDownOpt, uploadOpt, captchaOpt, ingestDownOpt, snapshotsOpt, reportOpt, faultsOpt,
                       faultOpt, faultLogOpt, soundOpt, byLogOpt});
    // process() exits on its own for --help, --version and any option it does not know.
    parser.process(app);

    // The schedule is the --faults file followed by every --fault line. Bad input ends with exit
    // code 2, kept apart from code 1 for servers or files that fail at run time.
    QVector<SimFault> schedule;
    {
        QString error;
        if (parser.isSet(faultsOpt) && !SimFaultPlan::Load(parser.value(faultsOpt), &schedule, &error)) {
            std::fprintf(stderr, "velmar_sim: %s\n", qPrintable(error));
            return 2;
        }
        QStringList lines = parser.values(faultOpt);
        QVector<SimFault> more;
        // Parse runs even with no --fault given, on the empty text that joining an empty list
        // gives.
        if (!SimFaultPlan::Parse(lines.join(QLatin1Char('\n')), &more, &error)) {
            std::fprintf(stderr, "velmar_sim: --fault %s\n", qPrintable(error));
            return 2;
        }
        schedule += more;
        // stable_sort keeps entries with the same time in the order they were given: for two
        // faults at 90 s, the file's entry plays before the --fault entry, and file entries keep
        // the file's order.
        std::stable_sort(schedule.begin(), schedule.end(),
                         [](const SimFault& a, const SimFault& b) { return a.atMs < b.atMs; });
    }
    QList<SimFault::Kind> byLogReader;
    // Only phone-drop and sound-restart may be left to the log reader. Each such kind needs
    // --fault-log, because the reader acts only on the begin and end lines written there; with no
    // such option given, neither check runs.
    for (const QString& name : parser.values(byLogOpt)) {
        SimFault::Kind kind;
        if (!SimFaultPlan::KindOf(name, &kind)
            || (kind != SimFault::Kind::PhoneDrop && kind != SimFault::Kind::SoundRestart)) {
            std::fprintf(stderr, "velmar_sim: --fault-by-log-reader %s: only phone-drop and sound-restart act outside "
                                 "the platform\n", qPrintable(name));
            return 2;
        }
        if (!parser.isSet(faultLogOpt)) {
            std::fprintf(stderr, "velmar_sim: --fault-by-log-reader needs --fault-log\n");
            return 2;
        }
        byLogReader << kind;
    }
    std::unique_ptr<SimSoundServer> sound;
    // The sound server starts before the platform so that sound-restart faults have a running
    // server to kill; a failed start ends the run with code 1 before anything else is up.
    if (parser.isSet(soundOpt)) {
        sound = std::make_unique<SimSoundServer>(parser.value(soundOpt));
        QString error;
        if (!sound->Start(&error)) {
            std::fprintf(stderr, "velmar_sim: the private sound server: %s\n", qPrintable(error));
            return 1;
        }
    }
    QFile faultLog;
    if (parser.isSet(faultLogOpt)) {
        faultLog.setFileName(parser.value(faultLogOpt));
        // Truncate starts each run with an empty log, and Unbuffered hands every event line to the
        // file as it is written, so a program following the log sees a fault's begin as it
        // happens.
        if (!faultLog.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            std::fprintf(stderr, "velmar_sim: cannot write %s\n", qPrintable(faultLog.fileName()));
            return 1;
        }
    }

    // Quieting the media library's log comes before the platform, and so the ingest, is built.
    SimIngest::QuietFfmpegLog();
    // HTTPS unless --plain-http. The chat-server count is clamped to 1..16; a value that is not a
    // number reads as 0 and becomes 1.
    SimPlatform platform(!parser.isSet(plainOpt), qBound(1, parser.value(chatServersOpt).toInt(), 16));
    // The snapshot folder is set on the ingest before Start.
    if (parser.isSet(snapshotsOpt))
        platform.Ingest().SetSnapshotFolder(parser.value(snapshotsOpt));
    if (!platform.Start()) {
        std::fprintf(stderr, "velmar_sim: could not start the servers\n");
        return 1;
    }

    // The acceleration service, with the account the kit ships with.
    SimAccelServer accel;
    // A failure here and below returns at once, and the objects already started are then torn down
    // by their destructors, not by the Stop calls at the end.
    if (!accel.start()) {
        std::fprintf(stderr, "velmar_sim: could not start the acceleration service\n");
        return 1;
    }
    // Accelerated pushes reach the ingest through the simulator's own access point.
    accel.setAccessPoint(SimPlatform::kAccessPointIp, platform.AccessPoint().Port());

    // The two CDNs of the host's speed tests.
    SimSpeedNetworks speedNetworks;
    // The option is in Mbit/s and Start takes bit/s: the default 80 becomes 8e7. Negative values
    // are clamped to 0.
    if (!speedNetworks.Start(qMax(0.0, parser.value(uploadOpt).toDouble()) * 1e6)) {
        std::fprintf(stderr, "velmar_sim: could not start the speed-test networks\n");
        return 1;
    }

    // A copy of the room at this moment: serversText, the account and the password written to the
    // info file are those of now, and later room changes do not reach it.
    const SimRoom room = platform.Room();
    SimApiServer& api = platform.Api();
    // The captcha requirement is set before the info file exists, so a client that reads the file
    // and logs in always meets it.
    if (parser.isSet(captchaOpt))
        api.requireCaptcha(room.account);
    if (parser.isSet(infoOpt)) {
        const QString infoPath = parser.value(infoOpt);
        QString caPath;
        // The CA goes into sim-ca.pem in the info file's folder; over plain HTTP caPath stays
        // empty and ca_file is written as an empty string.
        if (api.isHttps()) {
            caPath = QFileInfo(infoPath).dir().filePath(QStringLiteral("sim-ca.pem"));
            if (!writePrivate(caPath, QByteArray::fromStdString(api.caPem()))) {
                std::fprintf(stderr, "velmar_sim: cannot write %s\n", qPrintable(caPath));
                return 1;
            }
        }
        // The simulated streamer's account is a throw-away fixture; the file is readable by its owner only.
        const QJsonObject info{
            {QStringLiteral("http_base_url"), api.ApiBase()},
            {QStringLiteral("base_url"), api.SiteBase()},
            {QStringLiteral("download_base_url"), api.DownloadBase()},
            {QStringLiteral("beta_api_base_url"), api.BetaApiBase()},
            {QStringLiteral("statis_url"), api.StatisUrl()},
            {QStringLiteral("chat_servers"), room.serversText},
            {QStringLiteral("ca_file"), caPath},
            {QStringLiteral("account"), room.account},
            {QStringLiteral("password"), room.password},
            {QStringLiteral("speed_test"), speedNetworks.Settings()},
            {QStringLiteral("pid"), int(QCoreApplication::applicationPid())},
            {QStringLiteral("accel_address"), QString::fromStdString(accel.address())},
            {QStringLiteral("captcha_host"), platform.Captcha().Host()},
        };
        // Written owner-only through writePrivate, since the file carries the streamer's account
        // and password.
        if (!writePrivate(infoPath, QJsonDocument(info).toJson())) {
            std::fprintf(stderr, "velmar_sim: cannot write %s\n", qPrintable(infoPath));
            return 1;
        }
    }

    SimLiveRoom::Options options;
    // At least one viewer and a chat rate of zero or more. A seed that is not a number reads as 0.
    options.viewers = qMax(1, parser.value(viewersOpt).toInt());
    options.chatPerSecond = qMax(0.0, parser.value(rateOpt).toDouble());
    options.seed = parser.value(seedOpt).toUInt();
    const double pollAt = parser.value(pollOpt).toDouble();
    // Seconds become milliseconds: --poll-at 2.5 gives 2500. Any negative value, such as the
    // default -1, gives -1, meaning a poll opens only when the streamer announces one.
    options.pollStartMs = pollAt < 0 ? -1 : int(pollAt * 1000);
    SimLiveRoom live(&platform, options);
    live.Start();
    // The downtime is clamped to 0..600 s and turned into ms: the default 3 gives 3000.
    const int chatDownMs = int(qBound(0.0, parser.value(chatDownOpt).toDouble(), 600.0) * 1000);
    // The callback holds platform by reference, which stays valid because it runs from the event
    // loop inside app.exec(). ChatCrashes() + 1 is printed before CrashChat counts this crash, so
    // it is this request's number.
    OnCrashRequest([&platform, chatDownMs]() {
        std::printf("velmar_sim: chat servers crashed (crash request %d), back in %d ms\n", platform.ChatCrashes() + 1, chatDownMs);
        std::fflush(stdout);
        platform.CrashChat(chatDownMs);
    });

    const int ingestDownMs = int(qBound(0.0, parser.value(ingestDownOpt).toDouble(), 600.0) * 1000);
    // Ingest crashes are counted here; the callback holds the counter by reference, and it lives
    // until main returns.
    int ingestCrashes = 0;
    OnIngestCrashRequest([&platform, &ingestCrashes, ingestDownMs]() {
        std::printf("velmar_sim: live ingest crashed (crash request %d), back in %d ms\n", ++ingestCrashes,
                    ingestDownMs);
        std::fflush(stdout);
        platform.Ingest().Crash(ingestDownMs);
    });

    SimFaultInjector faults(&platform, schedule);
    // The kinds left to the log reader are registered before faults.Start(), so none of them is
    // done by the injector.
    for (SimFault::Kind kind : qAsConst(byLogReader))
        faults.LeaveToLogReader(kind);
    // Each fault event carries the audience counts of its moment, taken from the room as it
    // stands.
    faults.SetMarkerFigures([&live]() { return AudienceJson(live); });
    if (sound) {
        // A sound-restart fault's begin kills the server and always counts as done; its end starts
        // the server again, and a failed start passes its error back to the injector.
        faults.SetOutside(SimFault::Kind::SoundRestart, [&sound](bool begin, QString* error) {
            if (begin) {
                sound->Kill();
                return true;
            }
            return sound->Start(error);
        });
    }
    // Each event is printed, with ", not done: " and the error when it has one, and appended to
    // the fault log as one compact JSON line.
    QObject::connect(&faults, &SimFaultInjector::Event, &app, [&faultLog](const QJsonObject& event) {
        std::printf("velmar_sim: fault %d (%s): %s%s\n", event.value(QStringLiteral("index")).toInt(),
                    qPrintable(event.value(QStringLiteral("kind")).toString()),
                    qPrintable(event.value(QStringLiteral("event")).toString()),
                    event.contains(QStringLiteral("error"))
                        ? qPrintable(QStringLiteral(", not done: ") + event.value(QStringLiteral("error")).toString())
                        : "");
        std::fflush(stdout);
        if (faultLog.isOpen())
            faultLog.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
    });
    // Started after the log connection is made, so no event is emitted before it can be printed
    // and logged.
    faults.Start();

    std::printf("velmar_sim: API at %s, %d chat server(s), %d viewers, %.1f chat lines/s\n",
                api.baseUrl().c_str(), int(platform.ChatServers().size()), options.viewers, options.chatPerSecond);
    std::printf("velmar_sim: live ingest %s, access point %s:%d, tunnel server 127.0.0.1:%d (udp)\n",
                qPrintable(platform.Ingest().AppUrl()), SimPlatform::kAccessPointIp, int(platform.AccessPoint().Port()),
                int(platform.TunnelPort()));
    std::fflush(stdout);

    // A duration of 0 or less sets no timer, and the run lasts until a signal ends it.
    const int duration = parser.value(durationOpt).toInt();
    if (duration > 0)
        QTimer::singleShot(duration * 1000, &app, &QCoreApplication::quit);
    // rc is the event loop's exit code and becomes the program's, unless the report cannot be
    // written.
    const int rc = app.exec();

    // The fault injector and the audience stop first, so nothing drives the platform while it
    // shuts down.
    faults.Stop();
    live.Stop();
    // The figures are read before the ingest stops, so a push still on counts as on.
    const IngestFiguresSnapshot figures = platform.Ingest().Figures();
    // The API, chat servers and ingest stop before the acceleration service and the speed-test
    // networks.
    platform.Stop();
    accel.stop();
    speedNetworks.Stop();
    // The summary is printed after every server has stopped, so the counts it reads are final.
    std::printf("%s\n", qPrintable(live.Summary()));
    std::printf("simulator chat crashes: %d\n", platform.ChatCrashes());
    PrintLiveSummary(platform, figures);
    // The fault lines are printed only when a schedule was given.
    if (!schedule.isEmpty()) {
        for (const QString& line : faults.Lines())
            std::printf("%s\n", qPrintable(line));
    }
    // The report is written last, from the same ingest figures the printed summary used; a failure
    // to write it returns 1 even after a normal run.
    if (parser.isSet(reportOpt) && !WriteReport(parser.value(reportOpt), platform, figures, faults, live)) {
        std::fprintf(stderr, "velmar_sim: cannot write %s\n", qPrintable(parser.value(reportOpt)));
        return 1;
    }
    std::fflush(stdout);
    return rc;
}
