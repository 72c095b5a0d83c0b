/*
 * Runs the streamer's go-live step in the demo and reports on it. Start connects the session's and
 * the pusher's signals and asks the host to go live. HandleState counts connections, reconnects
 * and time on air, and sets the backdrop badge. RequestStop saves the pusher's counters and ends
 * the show, and Stopped is emitted from the session's stop callback. Totals adds the counters of
 * failed pushes (earlier_) to the last push's (stats_) for ReportJson and ReportLines. The static
 * MergeIngestReport works only on files: after the run it merges the ingest's report into
 * summary.json and summary.txt.
 */
#include "LiveDemo.h"

#include "DemoFiles.h"
#include "HostApp.h"
#include "HostScene.h"
#include "LiveSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// Maps each session state to the word written in the report's "state" field. The empty string
// after the switch covers a value outside the enum.
QString StateName(LiveSession::State state)
{
    switch (state) {
    case LiveSession::State::Idle:
        return QStringLiteral("idle");
    case LiveSession::State::Starting:
        return QStringLiteral("starting");
    case LiveSession::State::Connecting:
        return QStringLiteral("connecting");
    case LiveSession::State::OnAir:
        return QStringLiteral("on air");
    case LiveSession::State::Reconnecting:
        return QStringLiteral("reconnecting");
    case LiveSession::State::Stopping:
        return QStringLiteral("stopping");
    }
    return QString();
}

// Rounds to one decimal place: 29.97 becomes 299.7, then 300, then 30.0; 12.34 becomes 123.4, then
// 123, then 12.3.
double Round1(double v)
{
    return std::round(v * 10) / 10;
}

} // namespace

LiveDemo::LiveDemo(DemoStage& stage, HostApp& app, QObject* parent)
    : DemoPart(stage, nullptr, parent)
    , app_(app)
{
}

void LiveDemo::Start()
{
    // Start runs at most once, and does nothing once the stage is finishing.
    if (started_ || stage_.Finishing())
        return;
    started_ = true;
    LiveSession& live = app_.Live();
    // The session's progress texts are only printed. Problem texts are printed and also kept in
    // problems_ for the report.
    connect(&live, &LiveSession::Progress, this,
            [this](const QString& text) { stage_.Print(QStringLiteral("live: ") + text); });
    connect(&live, &LiveSession::Problem, this, [this](const QString& text) {
        problems_ << text;
        stage_.Print(QStringLiteral("live problem: ") + text);
    });
    connect(&live, &LiveSession::StateChanged, this, &LiveDemo::HandleState);
    // The pusher counts each push from zero: what a failed push sent is kept before the session
    // starts the next one (after a back-off, never from inside this signal).
    // Its steps' texts reach problems_ through the session; here they are counted.
    // The output's stats name the step already when its warning arrives; each push starts at
    // the step asked for.
    connect(&app_.LiveOut(), &LiveOutput::Connected, this, [this]() { encoder_step_ = 0; });
    // A warning whose step is higher than the last seen counts one step down, a lower one counts
    // one step up, and an equal one counts nothing. For example, from 0 a warning at step 2 adds
    // one to steps_down_, and a later warning at step 1 adds one to steps_up_. A jump of two steps
    // still counts once.
    connect(&app_.LiveOut(), &LiveOutput::Warning, this, [this]() {
        const int step = app_.LiveOut().Stats().encoderStep;
        (step > encoder_step_ ? steps_down_ : steps_up_) += step != encoder_step_ ? 1 : 0;
        encoder_step_ = step;
    });
    // A failed push's frame and byte counters are added to earlier_ because the next push counts
    // from zero again. Its size, rate and encoder step are not kept.
    connect(&app_.LiveOut(), &LiveOutput::Failed, this, [this]() {
        const LiveOutputStats ended = app_.LiveOut().Stats();
        earlier_.framesSent += ended.framesSent;
        earlier_.framesDropped += ended.framesDropped;
        earlier_.bytesSent += ended.bytesSent;
    });
    stage_.Print(QStringLiteral("on air: going live by the %1 route").arg(LiveSettings::RouteName(app_.ChosenRoute())));
    QString error;
    // When going live fails, the error is kept and printed, but started_ stays true. So the report
    // says the part started, and RequestStop still asks the session to stop.
    if (!app_.GoLive(&error)) {
        problems_ << error;
        stage_.Print(QStringLiteral("on air: cannot go live: ") + error);
    }
}

// For example, Reconnecting with beenOnAir true gives Reconnecting, Connecting with it false gives
// Preparing, and Idle after being on air gives Ended. The return after the switch covers a value
// outside the enum.
DemoBackdrop::Show LiveDemo::BadgeFor(LiveSession::State state, bool beenOnAir)
{
    switch (state) {
    case LiveSession::State::OnAir:
        return DemoBackdrop::Show::Live;
    case LiveSession::State::Starting:
    case LiveSession::State::Connecting:
    case LiveSession::State::Reconnecting:
        return beenOnAir ? DemoBackdrop::Show::Reconnecting : DemoBackdrop::Show::Preparing;
    case LiveSession::State::Stopping:
    case LiveSession::State::Idle:
        return beenOnAir ? DemoBackdrop::Show::Ended : DemoBackdrop::Show::Preparing;
    }
    return DemoBackdrop::Show::Preparing;
}

// Sets the badge on every item of the current scene whose element's "class" string equals
// DemoBackdrop's class name. The static_cast relies on that class match. With no scene it returns
// without doing anything.
void LiveDemo::ShowOnBackdrop(DemoBackdrop::Show show)
{
    Scene* scene = stage_.Scene().GetScene();
    if (!scene)
        return;
    const QString backdropClass = QString::fromWCharArray(DemoBackdrop::kClassName);
    // The scene is locked for the whole walk over its items, and every path through the loop
    // reaches the unlock.
    API->LockScene();
    for (UINT i = 0; i < scene->NumSceneItems(); ++i) {
        SceneItem* item = scene->GetSceneItem(i);
        // Items without a source are skipped before the class is compared, so a null source is
        // never cast.
        if (item->GetSource() && QString::fromWCharArray(item->GetElement()->GetString(L"class", L"")) == backdropClass)
            static_cast<DemoBackdrop*>(item->GetSource())->SetShow(show);
    }
    API->UnlockScene();
}

void LiveDemo::HandleState(LiveSession::State state)
{
    // beenOnAir is true once an earlier OnAir was counted, or when the new state is OnAir itself.
    // So the very first connection shows Live, not Preparing.
    ShowOnBackdrop(BadgeFor(state, connects_ > 0 || state == LiveSession::State::OnAir));
    // Each entry into OnAir counts one connection, restarts the on-air timer and records the
    // address the session shows.
    if (state == LiveSession::State::OnAir) {
        ++connects_;
        on_air_.start();
        url_ = app_.Live().ShownUrl();
    } else if (last_ == LiveSession::State::OnAir && on_air_.isValid()) {
        on_air_ms_ += on_air_.elapsed();
        on_air_.invalidate();
    }
    // A reconnect counts only on entering Reconnecting, so repeated Reconnecting signals count
    // once.
    if (state == LiveSession::State::Reconnecting && last_ != LiveSession::State::Reconnecting)
        ++reconnects_;
    // last_ must be updated after the checks above, which compare the new state with the previous
    // one.
    last_ = state;
}

void LiveDemo::RequestStop()
{
    // Runs at most once, and only after Start.
    if (!started_ || stopped_)
        return;
    stopped_ = true;
    LiveSession& live = app_.Live();
    // The pusher's counters before its Stop: frames still in flight at the stop are what the
    // ingest may lack.
    stats_ = app_.LiveOut().Stats();
    // Takes the address here when the show never reached OnAir.
    if (url_.isEmpty())
        url_ = live.ShownUrl();
    // Stopping() reports true from here until the stop callback runs.
    stopping_ = true;
    // The callback receives whether the platform confirmed the show's end within kEndLimitMs.
    live.StopThen(LiveSession::kEndLimitMs, this, [this](bool ended) {
        if (!ended)
            stage_.Print(QStringLiteral("on air: the platform did not confirm the show's end in time"));
        const LiveOutputStats after = app_.LiveOut().Stats();
        // The counters read after the stop replace the pre-stop snapshot only when no fewer frames
        // are counted as sent. A read showing fewer keeps the snapshot taken before the stop.
        if (after.framesSent >= stats_.framesSent)
            stats_ = after;
        stopping_ = false;
        // Stopped is emitted only here, after stopping_ is cleared, so listeners see Stopping() as
        // false.
        emit Stopped();
    });
}

// Only the counters are summed. Width, height, fps, kbps and the encoder step come from the last
// push alone. For example, a failed push of 300 frames and a last push of 900 give 1200.
LiveOutputStats LiveDemo::Totals() const
{
    LiveOutputStats total = stats_;
    total.framesSent += earlier_.framesSent;
    total.framesDropped += earlier_.framesDropped;
    total.bytesSent += earlier_.bytesSent;
    return total;
}

// The state is read from the session when the report is made. fps is rounded to one decimal and
// kbps to a whole number.
QJsonObject LiveDemo::ReportJson() const
{
    const LiveOutputStats stats = Totals();
    QJsonArray problems;
    for (const QString& p : problems_)
        problems.append(p);
    return QJsonObject{{QStringLiteral("started"), started_},
                       {QStringLiteral("route"), LiveSettings::RouteName(app_.ChosenRoute())},
                       {QStringLiteral("url"), url_},
                       {QStringLiteral("state"), StateName(app_.Live().GetState())},
                       {QStringLiteral("on_air_ms"), double(on_air_ms_)},
                       {QStringLiteral("width"), stats.width},
                       {QStringLiteral("height"), stats.height},
                       {QStringLiteral("fps"), Round1(stats.fps)},
                       {QStringLiteral("kbps"), std::round(stats.kbps)},
                       {QStringLiteral("frames_sent"), double(stats.framesSent)},
                       {QStringLiteral("frames_dropped"), double(stats.framesDropped)},
                       {QStringLiteral("bytes_sent"), double(stats.bytesSent)},
                       {QStringLiteral("connects"), connects_},
                       {QStringLiteral("reconnects"), reconnects_},
                       {QStringLiteral("encoder_step"), stats.encoderStep},
                       {QStringLiteral("encoder_step_text"), stats.encoderStepText},
                       {QStringLiteral("encoder_steps_down"), steps_down_},
                       {QStringLiteral("encoder_steps_up"), steps_up_},
                       {QStringLiteral("problems"), problems}};
}

QStringList LiveDemo::ReportLines() const
{
    const QString route = LiveSettings::RouteName(app_.ChosenRoute());
    const LiveOutputStats stats = Totals();
    if (!started_)
        return {QStringLiteral("  on air: never went live (route %1)").arg(route)};
    QStringList lines;
    // On-air time is shown in seconds to one decimal: 12345 ms becomes 12.345, then 123.45, then
    // 123, then 12.3.
    lines << QStringLiteral("  on air: route %1 to %2, %3 s on air, %4 connection(s), %5 reconnect(s)")
                 .arg(route, url_.isEmpty() ? QStringLiteral("(no push address)") : url_)
                 .arg(Round1(on_air_ms_ / 1000.0))
                 .arg(connects_)
                 .arg(reconnects_);
    lines << QStringLiteral("  on air: pushed %1x%2 at %3 fps, %4 kbit/s, %5 frames sent, %6 dropped, %7 bytes")
                 .arg(stats.width)
                 .arg(stats.height)
                 .arg(Round1(stats.fps))
                 .arg(std::round(stats.kbps))
                 .arg(stats.framesSent)
                 .arg(stats.framesDropped)
                 .arg(stats.bytesSent);
    // The encoder text is empty when the encoder never opened, so a placeholder is shown instead.
    lines << QStringLiteral("  on air: encoder at the end %1; stepped down %2 time(s) for lack of CPU, back up %3")
                 .arg(stats.encoderStepText.isEmpty() ? QStringLiteral("(not opened)") : stats.encoderStepText)
                 .arg(steps_down_)
                 .arg(steps_up_);
    for (const QString& p : problems_)
        lines << QStringLiteral("  on air: problem: ") + p;
    return lines;
}

// Reads summary.json from outDir and the ingest report. It copies the ingest's fields under
// snake_case names into "on_air"."ingest", adds frames_missing and builds text lines. It then
// writes both files, and returns false at the first file that fails. summary.txt is written only
// after summary.json succeeds.
bool LiveDemo::MergeIngestReport(const QString& outDir, const QString& reportPath, QString* error)
{
    const QDir out(outDir);
    QJsonObject summary, report;
    if (!DemoFiles::ReadJsonObject(out.filePath(QStringLiteral("summary.json")), &summary, error)
        || !DemoFiles::ReadJsonObject(reportPath, &report, error))
        return false;
    const QJsonObject ingest = report.value(QStringLiteral("ingest")).toObject();
    QJsonObject onAir = summary.value(QStringLiteral("on_air")).toObject();
    const double sent = onAir.value(QStringLiteral("frames_sent")).toDouble();
    const double received = ingest.value(QStringLiteral("frames")).toDouble();
    // The publisher reports and push states are only counted, not copied.
    const QJsonArray reports = report.value(QStringLiteral("publisherReports")).toArray();
    const QJsonArray states = report.value(QStringLiteral("publisherStates")).toArray();
    QJsonObject merged{
        {QStringLiteral("pushes"), ingest.value(QStringLiteral("pushes"))},
        {QStringLiteral("refused"), ingest.value(QStringLiteral("refused"))},
        {QStringLiteral("frames"), received},
        {QStringLiteral("keyframes"), ingest.value(QStringLiteral("keyframes"))},
        {QStringLiteral("decoded_frames"), ingest.value(QStringLiteral("decodedFrames"))},
        {QStringLiteral("width"), ingest.value(QStringLiteral("width"))},
        {QStringLiteral("height"), ingest.value(QStringLiteral("height"))},
        {QStringLiteral("fps"), ingest.value(QStringLiteral("fps"))},
        {QStringLiteral("kbps"), ingest.value(QStringLiteral("kbps"))},
        {QStringLiteral("stalls"), ingest.value(QStringLiteral("stalls"))},
        {QStringLiteral("longest_gap_ms"), ingest.value(QStringLiteral("longestGapMs"))},
        {QStringLiteral("audio_dbfs"), ingest.value(QStringLiteral("audioDbfs"))},
        {QStringLiteral("audio_hz"), ingest.value(QStringLiteral("audioHz"))},
        {QStringLiteral("framerate"), ingest.value(QStringLiteral("framerate"))},
        {QStringLiteral("framerates"), ingest.value(QStringLiteral("framerates"))},
        {QStringLiteral("step_min_ms"), ingest.value(QStringLiteral("stepMinMs"))},
        {QStringLiteral("step_max_ms"), ingest.value(QStringLiteral("stepMaxMs"))},
        {QStringLiteral("uneven_steps"), ingest.value(QStringLiteral("unevenSteps"))},
        {QStringLiteral("key_interval_max_ms"), ingest.value(QStringLiteral("keyIntervalMaxMs"))},
        {QStringLiteral("decode_errors"), ingest.value(QStringLiteral("decodeErrors"))},
        {QStringLiteral("sync_pairs"), ingest.value(QStringLiteral("syncPairs"))},
        {QStringLiteral("av_offset_ms"), ingest.value(QStringLiteral("avOffsetMs"))},
        {QStringLiteral("av_offset_last_ms"), ingest.value(QStringLiteral("avOffsetLastMs"))},
        {QStringLiteral("access_point_connections"), report.value(QStringLiteral("accessPointConnections"))},
        {QStringLiteral("tunnel_sessions"), report.value(QStringLiteral("tunnelSessions"))},
        {QStringLiteral("connections"), ingest.value(QStringLiteral("connections"))},
        {QStringLiteral("publisher_reports"), reports.size()},
        {QStringLiteral("publisher_states"), states.size()},
    };
    onAir.insert(QStringLiteral("ingest"), merged);
    // For example, 1200 frames sent and 1180 received give 20. The value is negative when the
    // ingest counted more frames than were sent.
    onAir.insert(QStringLiteral("frames_missing"), sent - received);
    summary.insert(QStringLiteral("on_air"), onAir);

    QStringList lines;
    lines << QStringLiteral(
                 "  on air: ingest received %1 frames (%2 keyframes, %3 decoded) of %4 sent, %5x%6 at %7 fps, "
                 "%8 kbit/s, %9 stall(s) over 500 ms")
                 .arg(received)
                 .arg(ingest.value(QStringLiteral("keyframes")).toInt())
                 .arg(ingest.value(QStringLiteral("decodedFrames")).toInt())
                 .arg(sent)
                 .arg(ingest.value(QStringLiteral("width")).toInt())
                 .arg(ingest.value(QStringLiteral("height")).toInt())
                 .arg(ingest.value(QStringLiteral("fps")).toDouble())
                 .arg(ingest.value(QStringLiteral("kbps")).toDouble())
                 .arg(ingest.value(QStringLiteral("stalls")).toInt());
    lines << QStringLiteral(
                 "  on air: sound at the ingest %1 dBFS, dominant %2 Hz; %3 publisher report(s) and %4 "
                 "push state(s) received by the chat")
                 .arg(ingest.value(QStringLiteral("audioDbfs")).toDouble())
                 .arg(ingest.value(QStringLiteral("audioHz")).toDouble())
                 .arg(reports.size())
                 .arg(states.size());

    QStringList rates;
    // Each announced frame rate is formatted with up to four significant digits. The "announced"
    // part appears only with more than one rate, as in "30 -> 29.97".
    for (const QJsonValue& r : ingest.value(QStringLiteral("framerates")).toArray())
        rates << QString::number(r.toDouble(), 'g', 4);
    lines << QStringLiteral(
                 "  on air: at the ingest metadata %1 fps%2, timestamps %3..%4 ms apart, %5 off the rate, keyframes at "
                 "most %6 ms apart, %7 decode error(s)")
                 .arg(ingest.value(QStringLiteral("framerate")).toDouble())
                 .arg(rates.size() > 1 ? QStringLiteral(" (announced %1)").arg(rates.join(QStringLiteral(" -> ")))
                                       : QString())
                 .arg(ingest.value(QStringLiteral("stepMinMs")).toInt())
                 .arg(ingest.value(QStringLiteral("stepMaxMs")).toInt())
                 .arg(ingest.value(QStringLiteral("unevenSteps")).toInt())
                 .arg(ingest.value(QStringLiteral("keyIntervalMaxMs")).toInt())
                 .arg(ingest.value(QStringLiteral("decodeErrors")).toInt());
    const int pairs = ingest.value(QStringLiteral("syncPairs")).toInt();
    // The A/V offset line has figures only when the ingest paired at least one flash with a beep.
    if (pairs > 0)
        lines << QStringLiteral("  on air: A/V offset at the ingest %1 ms at the start, %2 ms at the end (%3 flash/beep "
                                "pairs; + = sound late)")
                     .arg(ingest.value(QStringLiteral("avOffsetMs")).toDouble())
                     .arg(ingest.value(QStringLiteral("avOffsetLastMs")).toDouble())
                     .arg(pairs);
    else
        lines << QStringLiteral("  on air: A/V offset at the ingest: not measured (no flash with a beep in this show)");

    const QString textPath = out.filePath(QStringLiteral("summary.txt"));
    QFile textFile(textPath);
    // error is written without a null check here, so callers must pass a valid pointer.
    if (!textFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(textPath);
        return false;
    }
    QStringList text = QString::fromUtf8(textFile.readAll()).split(QLatin1Char('\n'));
    textFile.close();
    // After the host's own on-air lines; at the end when there are none.
    int at = text.size();
    // Splitting a file that ends in a newline leaves an empty last entry. Stepping back over
    // trailing empty entries keeps the new lines ahead of them when there is no on-air line.
    while (at > 0 && text.at(at - 1).isEmpty())
        --at;
    // Otherwise the lines go right after the last line starting with "  on air: ". For example,
    // ["a", "  on air: x", "b", ""] gives position 2.
    for (int i = text.size() - 1; i >= 0; --i) {
        if (text.at(i).startsWith(QLatin1String("  on air: "))) {
            at = i + 1;
            break;
        }
    }
    // Inserting at consecutive positions keeps the lines in the order they were built.
    for (int i = 0; i < lines.size(); ++i)
        text.insert(at + i, lines.at(i));
    return DemoFiles::WriteAtomically(out.filePath(QStringLiteral("summary.json")), QJsonDocument(summary).toJson(),
                                      error)
           && DemoFiles::WriteAtomically(textPath, text.join(QLatin1Char('\n')).toUtf8(), error);
}
