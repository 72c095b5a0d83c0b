/*
 * Gathers a soak run's figures. A QTimer calls Sample every sampleSeconds to record memory, CPU,
 * load, open files, threads and the render-time p99 of the frames since the previous sample.
 * AddFrame, fed once per rendered frame, tracks render times, gaps and the slowest frames, and
 * HandleChatStatus counts logins and drops. When a duration and a simulator pid are set, Start
 * spreads chatKills single-shot Crash timers over the run. Stop takes the closing sample and reads
 * the GUI-thread times a last time; Json and Lines then turn the points into the summary, with
 * growth measured from the first sample after the warm-up.
 */
#include "DemoSoak.h"

#include "DemoNumbers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace {

/// The slowest frames the summary lists, by render time and by the longer of render and gap.
constexpr int kSlowFramesListed = 5;
// The executable file name that Runs compares against, both when the pid is read and before each
// crash request.
constexpr char kSimulatorProgram[] = "velmar_sim";

QString Mb(qint64 kb)
{
    // Unknown sizes (-1) print as "?"; otherwise KiB become MB with one decimal, e.g. 204800 gives
    // "200.0".
    return kb < 0 ? QStringLiteral("?") : QString::number(double(kb) / 1024.0, 'f', 1);
}

/// Keeps `frames` the kSlowFramesListed slowest by `length`, slowest first.
template <typename Length>
void KeepSlowest(QVector<DemoSoak::SlowFrame>& frames, const DemoSoak::SlowFrame& frame, Length length)
{
    // Finds the first kept frame shorter than the new one, so ties go after the earlier frame.
    // E.g. with kept lengths 90, 70, 60, 55, 52, a new 65 goes before 60 and 52 is dropped. A
    // frame shorter than all five is ignored.
    auto at = std::find_if(frames.begin(), frames.end(),
                           [&](const DemoSoak::SlowFrame& kept) { return length(frame) > length(kept); });
    if (at == frames.end() && frames.size() >= kSlowFramesListed)
        return;
    frames.insert(at, frame);
    if (frames.size() > kSlowFramesListed)
        frames.removeLast();
}

} // namespace

DemoSoak::DemoSoak(const Options& options, QObject* parent)
    : QObject(parent)
    , options_(options)
    , ownPid_(QCoreApplication::applicationPid())
    , faults_(options.faultLog)
{
    // Clamped to 1 s so the sampler timer never runs with a zero interval.
    options_.sampleSeconds = qMax(1, options_.sampleSeconds);
    connect(&sampler_, &QTimer::timeout, this, &DemoSoak::Sample);
}

qint64 DemoSoak::SimulatorPid(const QString& platformFile)
{
    QFile file(platformFile);
    if (platformFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    // Reads the "pid" member of the platform file's JSON; a missing member gives 0, which Runs
    // refuses. Only a pid now running the simulator's program is kept, so any other outcome yields
    // 0 and no crash requests.
    const qint64 pid = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("pid")).toInt();
    return DemoProcessProbe::Runs(pid, QLatin1String(kSimulatorProgram)) ? pid : 0;
}

int DemoSoak::WarmUpSeconds(int durationSeconds)
{
    // One sixth of the run, capped at 60 s: 600 s gives 60 and 120 s gives 20; an open-ended run
    // (0 or less) uses 60.
    return durationSeconds > 0 ? qMin(60, durationSeconds / 6) : 60;
}

void DemoSoak::HandleSpeechPlayed()
{
    // Both handlers stamp the event with wall-clock ms for the fault log.
    faults_.HandleSpeechPlayed(QDateTime::currentMSecsSinceEpoch());
}

void DemoSoak::HandlePhonePicture()
{
    faults_.HandlePhonePicture(QDateTime::currentMSecsSinceEpoch());
}

void DemoSoak::Start()
{
    clock_.start();
    // The GUI thread's times at the start; Json and Lines report the difference to the times taken
    // at Stop.
    guiAtStart_ = DemoProcessProbe::MainThreadTimes(ownPid_);
    // An immediate sample, so the series begins with a point taken at Start.
    Sample();
    sampler_.start(options_.sampleSeconds * 1000);
    faults_.Start();
    // Crashes are planned only against a known simulator in a run of set length; a chatKills of 0
    // plans none.
    if (options_.durationSeconds <= 0 || options_.simulatorPid <= 0)
        return;
    // Evenly spread: two crashes in a 600 s run come at 200 s and 400 s.
    for (int k = 1; k <= options_.chatKills; ++k) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &DemoSoak::Crash);
        // The product is taken in qint64 because, for long runs, it leaves int's range before the
        // division, e.g. 3600 s at k = 3.
        timer->start(int(qint64(options_.durationSeconds) * 1000 * k / (options_.chatKills + 1)));
        crashTimers_ << timer;
    }
}

void DemoSoak::Stop()
{
    // Before Start the clock is invalid, so Stop does nothing; a second Stop does nothing either,
    // so the closing sample is taken once.
    if (stopped_ || !clock_.isValid())
        return;
    stopped_ = true;
    sampler_.stop();
    // Pending crash timers are stopped so that no crash lands after the run; Crash also checks
    // stopped_.
    for (QTimer* timer : qAsConst(crashTimers_))
        timer->stop();
    guiAtStop_ = DemoProcessProbe::MainThreadTimes(ownPid_);
    Sample();
    faults_.Stop();
}

void DemoSoak::Sample()
{
    const DemoProcessProbe::Usage host = DemoProcessProbe::Read(ownPid_);
    const DemoProcessProbe::Usage sim = DemoProcessProbe::Read(options_.simulatorPid);
    // Stays -1 when no frame arrived since the previous sample.
    double p99 = -1;
    if (!windowRenderNs_.isEmpty()) {
        // Nearest rank: the smallest time that at least 99 % of the window's frames stay within.
        const int rank = qMax(0, int(std::ceil(0.99 * windowRenderNs_.size())) - 1);
        // nth_element only partly orders the window, which does no harm because the window is
        // cleared right after.
        std::nth_element(windowRenderNs_.begin(), windowRenderNs_.begin() + rank, windowRenderNs_.end());
        p99 = double(windowRenderNs_[rank]) / 1e6;
        windowRenderNs_.clear();
    }
    // The fields follow Point's order: time, host and simulator RSS, their CPU seconds, load, host
    // files, host threads, then p99.
    points_ << Point{Seconds(),
                     host.rssKb,
                     sim.rssKb,
                     host.cpuSeconds,
                     sim.cpuSeconds,
                     DemoProcessProbe::LoadAverage(),
                     DemoProcessProbe::OpenFiles(ownPid_),
                     DemoProcessProbe::Threads(ownPid_),
                     p99};
}

void DemoSoak::Crash()
{
    if (stopped_)
        return;
    // Checked again: the simulator may have ended and its pid gone to another program.
    if (!DemoProcessProbe::Runs(options_.simulatorPid, QLatin1String(kSimulatorProgram))
        || !DemoProcessProbe::RequestChatCrash(options_.simulatorPid)) {
        // Counted as a failed request: no kill time is recorded and no relogin is awaited.
        ++failedKills_;
        return;
    }
    // The kill time in ms since Start; HandleChatStatus measures the relogin from the latest of
    // these.
    killMs_ << clock_.elapsed();
    awaitingRelogin_ = true;
}

void DemoSoak::AddFrame(qint64 renderNs)
{
    // Frames that arrive before Start are ignored.
    if (!clock_.isValid())
        return;
    const qint64 now = clock_.nsecsElapsed();
    // The first frame has no gap; after that, the gap is the time between successive AddFrame
    // calls on this clock.
    const qint64 gapNs = lastFrameNs_ < 0 ? 0 : now - lastFrameNs_;
    lastFrameNs_ = now;
    const DemoProcessProbe::ThreadTimes gui = DemoProcessProbe::MainThreadTimes(ownPid_);
    // Differences from the previous frame's reading; 0 while either reading is -1, as happens with
    // the null backend.
    const double waitedMs = gui.waitNs >= 0 && lastWaitNs_ >= 0 ? double(gui.waitNs - lastWaitNs_) / 1e6 : 0;
    const double ranMs = gui.cpuNs >= 0 && lastCpuNs_ >= 0 ? double(gui.cpuNs - lastCpuNs_) / 1e6 : 0;
    lastWaitNs_ = gui.waitNs;
    lastCpuNs_ = gui.cpuNs;

    ++frames_;
    windowRenderNs_ << renderNs;
    maxRenderNs_ = qMax(maxRenderNs_, renderNs);
    maxGapNs_ = qMax(maxGapNs_, gapNs);
    // A frame is slow if its render or its gap exceeds kSlowFrameMs. The two are counted
    // separately, and only slow frames add their run-queue wait and enter the slowest lists.
    const bool slowRender = double(renderNs) / 1e6 > kSlowFrameMs;
    const bool slowGap = double(gapNs) / 1e6 > kSlowFrameMs;
    slowRenders_ += slowRender ? 1 : 0;
    slowGaps_ += slowGap ? 1 : 0;
    if (slowRender || slowGap) {
        slowWaitedMs_ += waitedMs;
        const SlowFrame frame{double(now) / 1e9, double(renderNs) / 1e6, double(gapNs) / 1e6, waitedMs, ranMs};
        KeepSlowest(slowestRenders_, frame, [](const SlowFrame& f) { return f.renderMs; });
        KeepSlowest(slowestFrames_, frame, [](const SlowFrame& f) { return qMax(f.renderMs, f.gapMs); });
    }
}

void DemoSoak::HandleChatStatus(int status)
{
    // The fault log sees every status report, repeats included; the counts below change only on
    // transitions into or out of kLoggedIn.
    faults_.HandleChatStatus(status, QDateTime::currentMSecsSinceEpoch());
    if (status == kLoggedIn && lastStatus_ != kLoggedIn) {
        ++logins_;
        // Only the first login after a delivered crash request yields a relogin time, measured
        // from the latest kill; e.g. a kill at 200000 ms and a login at 203500 ms give 3500.
        if (awaitingRelogin_) {
            awaitingRelogin_ = false;
            reloginMs_ << clock_.elapsed() - killMs_.last();
        }
    } else if (status != kLoggedIn && lastStatus_ == kLoggedIn) {
        ++drops_;
    }
    lastStatus_ = status;
}

// Samples with -1 are skipped. The max is taken only from firstAfterWarmUp on, while last is the
// latest known sample. Growth needs a positive first value, e.g. 200000 KiB then 210000 KiB gives
// 5 %; otherwise growthPercent keeps the value Memory starts with.
DemoSoak::Memory DemoSoak::MemoryOf(qint64 Point::*field) const
{
    Memory memory;
    const double warmUp = WarmUpSeconds(options_.durationSeconds);
    for (const Point& point : points_) {
        const qint64 kb = point.*field;
        if (kb < 0)
            continue;
        // The last sample counts even before the warm-up ended (a short run).
        if (memory.firstAfterWarmUp < 0 && (point.seconds >= warmUp || &point == &points_.last()))
            memory.firstAfterWarmUp = kb;
        memory.last = kb;
        if (memory.firstAfterWarmUp >= 0)
            memory.max = qMax(memory.max, kb);
    }
    if (memory.firstAfterWarmUp > 0)
        memory.growthPercent = double(memory.last - memory.firstAfterWarmUp) * 100.0 / double(memory.firstAfterWarmUp);
    return memory;
}

// Follows the same rules as MemoryOf, for int fields such as open files and threads, widened to
// qint64.
DemoSoak::Memory DemoSoak::CountOf(int Point::*field) const
{
    Memory memory;
    const double warmUp = WarmUpSeconds(options_.durationSeconds);
    for (const Point& point : points_) {
        const int n = point.*field;
        if (n < 0)
            continue;
        if (memory.firstAfterWarmUp < 0 && (point.seconds >= warmUp || &point == &points_.last()))
            memory.firstAfterWarmUp = n;
        memory.last = n;
        if (memory.firstAfterWarmUp >= 0)
            memory.max = qMax<qint64>(memory.max, n);
    }
    if (memory.firstAfterWarmUp > 0)
        memory.growthPercent = double(memory.last - memory.firstAfterWarmUp) * 100.0 / double(memory.firstAfterWarmUp);
    return memory;
}

// The "soak" section of summary.json:
//   sample_seconds, warm_up_seconds, wall_seconds, processors
//   samples        [{t (s), host_rss_kb, sim_rss_kb, host_cpu_s, sim_cpu_s, load, host_files,
//                    host_threads, frame_p99_ms (of the frames since the sample before)}] (-1: unknown)
//   host_rss_kb, sim_rss_kb, host_files, host_threads  {first_after_warm_up, last, max, growth_percent}
//   faults         the fault table (DemoSoakFaults::Json), empty without a fault log
//   audience       the run's gifts and vote lines (DemoSoakFaults::AudienceJson; the simulator's
//                  figures merged in after the run)
//   cpu_seconds    {host, simulator} over the run
//   frames         {count, max_render_ms, render_over_50ms, max_gap_ms, gaps_over_50ms,
//                   slow_waited_ms (the GUI thread's run-queue wait within the slow frames),
//                   slowest [{t, render_ms, gap_ms, waited_ms, ran_ms}] (by the longer of render and
//                   gap; waited and ran: the GUI thread's run-queue wait and CPU time since the
//                   frame before),
//                   slowest_renders [the same] (by render time)}
//   gui_thread     {cpu_s, run_queue_wait_s} of the GUI thread over the run (-1: unknown)
//   chat           {kills, kill_requests_failed, relogins, logins, drops, relogin_ms [ms]}
QJsonObject DemoSoak::Json() const
{
    QJsonArray samples;
    for (const Point& p : points_) {
        samples.append(QJsonObject{{QStringLiteral("t"), Rounded(p.seconds, 1)},
                                   {QStringLiteral("host_rss_kb"), double(p.hostKb)},
                                   {QStringLiteral("sim_rss_kb"), double(p.simKb)},
                                   {QStringLiteral("host_cpu_s"), Rounded(p.hostCpu, 2)},
                                   {QStringLiteral("sim_cpu_s"), Rounded(p.simCpu, 2)},
                                   {QStringLiteral("load"), Rounded(p.load, 2)},
                                   {QStringLiteral("host_files"), p.hostFiles},
                                   {QStringLiteral("host_threads"), p.hostThreads},
                                   {QStringLiteral("frame_p99_ms"), Rounded(p.frameP99Ms, 2)}});
    }
    const auto memoryJson = [](const Memory& m) {
        return QJsonObject{{QStringLiteral("first_after_warm_up"), double(m.firstAfterWarmUp)},
                           {QStringLiteral("last"), double(m.last)},
                           {QStringLiteral("max"), double(m.max)},
                           {QStringLiteral("growth_percent"), Rounded(m.growthPercent, 2)}};
    };
    const auto listOf = [](const QVector<SlowFrame>& slowest) {
        QJsonArray list;
        for (const SlowFrame& f : slowest) {
            list.append(QJsonObject{{QStringLiteral("t"), Rounded(f.seconds, 1)},
                                    {QStringLiteral("render_ms"), Rounded(f.renderMs, 1)},
                                    {QStringLiteral("gap_ms"), Rounded(f.gapMs, 1)},
                                    {QStringLiteral("waited_ms"), Rounded(f.waitedMs, 1)},
                                    {QStringLiteral("ran_ms"), Rounded(f.ranMs, 1)}});
        }
        return list;
    };
    const QJsonArray slowList = listOf(slowestFrames_);
    const QJsonArray slowRenderList = listOf(slowestRenders_);
    // The GUI-thread totals are reported only when both the start reading and the Stop reading
    // have a known CPU time; otherwise they are -1.
    const bool guiKnown = guiAtStart_.cpuNs >= 0 && guiAtStop_.cpuNs >= 0;
    QJsonArray relogins;
    // Relogin times in ms, in the order of the crashes they follow.
    for (qint64 ms : reloginMs_)
        relogins.append(double(ms));
    // With no samples, time 0 and -1 for every other field are used, so wall_seconds is 0 and
    // cpu_seconds derive from -1.
    const Point last = points_.isEmpty() ? Point{0, -1, -1, -1, -1, -1, -1, -1, -1} : points_.last();
    // cpu_seconds are the process totals at the last sample, which after Stop is the closing one.
    return QJsonObject{
        {QStringLiteral("sample_seconds"), options_.sampleSeconds},
        {QStringLiteral("warm_up_seconds"), WarmUpSeconds(options_.durationSeconds)},
        {QStringLiteral("wall_seconds"), Rounded(last.seconds, 1)},
        {QStringLiteral("processors"), DemoProcessProbe::Processors()},
        {QStringLiteral("samples"), samples},
        {QStringLiteral("host_rss_kb"), memoryJson(MemoryOf(&Point::hostKb))},
        {QStringLiteral("sim_rss_kb"), memoryJson(MemoryOf(&Point::simKb))},
        {QStringLiteral("host_files"), memoryJson(CountOf(&Point::hostFiles))},
        {QStringLiteral("host_threads"), memoryJson(CountOf(&Point::hostThreads))},
        {QStringLiteral("faults"), faults_.Json()},
        {QStringLiteral("audience"), faults_.AudienceJson()},
        {QStringLiteral("cpu_seconds"), QJsonObject{{QStringLiteral("host"), Rounded(last.hostCpu, 2)},
                                                    {QStringLiteral("simulator"), Rounded(last.simCpu, 2)}}},
        {QStringLiteral("frames"),
         QJsonObject{{QStringLiteral("count"), double(frames_)},
                     {QStringLiteral("max_render_ms"), Rounded(double(maxRenderNs_) / 1e6, 2)},
                     {QStringLiteral("render_over_50ms"), slowRenders_},
                     {QStringLiteral("max_gap_ms"), Rounded(double(maxGapNs_) / 1e6, 2)},
                     {QStringLiteral("gaps_over_50ms"), slowGaps_},
                     {QStringLiteral("slow_waited_ms"), Rounded(slowWaitedMs_, 1)},
                     {QStringLiteral("slowest"), slowList},
                     {QStringLiteral("slowest_renders"), slowRenderList}}},
        {QStringLiteral("gui_thread"),
         QJsonObject{{QStringLiteral("cpu_s"), guiKnown ? Rounded(double(guiAtStop_.cpuNs - guiAtStart_.cpuNs) / 1e9, 2) : -1},
                     {QStringLiteral("run_queue_wait_s"),
                      guiKnown ? Rounded(double(guiAtStop_.waitNs - guiAtStart_.waitNs) / 1e9, 2) : -1}}},
        {QStringLiteral("chat"), QJsonObject{{QStringLiteral("kills"), Kills()},
                                             {QStringLiteral("kill_requests_failed"), failedKills_},
                                             {QStringLiteral("relogins"), Relogins()},
                                             {QStringLiteral("logins"), logins_},
                                             {QStringLiteral("drops"), drops_},
                                             {QStringLiteral("relogin_ms"), relogins}}},
    };
}

QStringList DemoSoak::Lines() const
{
    // RSS figures go through Mb and print "?" when unknown; the other counts print as they are, -1
    // included.
    const Memory host = MemoryOf(&Point::hostKb);
    const Memory sim = MemoryOf(&Point::simKb);
    const Point last = points_.isEmpty() ? Point{0, -1, -1, -1, -1, -1, -1, -1, -1} : points_.last();
    QStringList lines;
    // A plus sign goes before zero or positive growth; negative growth carries its own minus sign.
    lines << QStringLiteral("  soak: host RSS %1 MB after the %2 s warm-up, %3 MB at the end (%4%5 %), max %6 MB; "
                            "simulator %7 -> %8 MB (%9%10 %)")
                 .arg(Mb(host.firstAfterWarmUp))
                 .arg(WarmUpSeconds(options_.durationSeconds))
                 .arg(Mb(host.last))
                 .arg(host.growthPercent >= 0 ? QStringLiteral("+") : QString())
                 .arg(host.growthPercent, 0, 'f', 2)
                 .arg(Mb(host.max))
                 .arg(Mb(sim.firstAfterWarmUp), Mb(sim.last))
                 .arg(sim.growthPercent >= 0 ? QStringLiteral("+") : QString())
                 .arg(sim.growthPercent, 0, 'f', 1);
    lines << QStringLiteral("  soak: %1 frames, longest render %2 ms, %3 over 50 ms; longest gap between frames %4 ms, "
                            "%5 over 50 ms (the GUI thread waited %6 ms for a processor within the slow ones)")
                 .arg(frames_)
                 .arg(double(maxRenderNs_) / 1e6, 0, 'f', 1)
                 .arg(slowRenders_)
                 .arg(double(maxGapNs_) / 1e6, 0, 'f', 1)
                 .arg(slowGaps_)
                 .arg(slowWaitedMs_, 0, 'f', 0);
    // This line is left out when either GUI-thread reading is unknown.
    if (guiAtStart_.cpuNs >= 0 && guiAtStop_.cpuNs >= 0) {
        lines << QStringLiteral("  soak: the GUI thread ran %1 s and waited %2 s for a processor (machine load %3 at the end)")
                     .arg(double(guiAtStop_.cpuNs - guiAtStart_.cpuNs) / 1e9, 0, 'f', 1)
                     .arg(double(guiAtStop_.waitNs - guiAtStart_.waitNs) / 1e9, 0, 'f', 1)
                     .arg(last.load, 0, 'f', 2);
    }
    QStringList after;
    for (qint64 ms : reloginMs_)
        after << QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    // The failed-request note and the list of relogin times appear only when there is something to
    // list, e.g. " (after 3.5 s, 4.1 s)".
    lines << QStringLiteral("  soak: chat server crashed %1 times%2, the chat logged in again %3 times%4; CPU host %5 s, "
                            "simulator %6 s in %7 s on %8 processors")
                 .arg(Kills())
                 .arg(failedKills_ ? QStringLiteral(" (%1 requests not delivered)").arg(failedKills_) : QString())
                 .arg(Relogins())
                 .arg(after.isEmpty() ? QString() : QStringLiteral(" (after %1)").arg(after.join(QStringLiteral(", "))))
                 .arg(last.hostCpu, 0, 'f', 1)
                 .arg(last.simCpu, 0, 'f', 1)
                 .arg(last.seconds, 0, 'f', 0)
                 .arg(DemoProcessProbe::Processors());
    QStringList series;
    // One entry per sample, e.g. "60s 195.3/80.1".
    for (const Point& p : points_)
        series << QStringLiteral("%1s %2/%3").arg(p.seconds, 0, 'f', 0).arg(Mb(p.hostKb), Mb(p.simKb));
    lines << QStringLiteral("  soak: RSS MB host/simulator every %1 s: %2").arg(options_.sampleSeconds).arg(series.join(QStringLiteral(", ")));
    const Memory files = CountOf(&Point::hostFiles);
    const Memory threads = CountOf(&Point::hostThreads);
    QStringList counts;
    // Gives open files, threads and frame p99 in ms for each sample, e.g. "60s 42/31/12.4";
    // unknown values show -1.
    for (const Point& p : points_)
        counts << QStringLiteral("%1s %2/%3/%4").arg(p.seconds, 0, 'f', 0).arg(p.hostFiles).arg(p.hostThreads).arg(p.frameP99Ms, 0, 'f', 1);
    lines << QStringLiteral("  soak: host open files %1 -> %2 (%3 %), threads %4 -> %5 (%6 %) after the warm-up; "
                            "files/threads/frame p99 ms every %7 s: %8")
                 .arg(files.firstAfterWarmUp)
                 .arg(files.last)
                 .arg(files.growthPercent, 0, 'f', 1)
                 .arg(threads.firstAfterWarmUp)
                 .arg(threads.last)
                 .arg(threads.growthPercent, 0, 'f', 1)
                 .arg(options_.sampleSeconds)
                 .arg(counts.join(QStringLiteral(", ")));
    // The fault log's own lines come last.
    lines << faults_.Lines();
    return lines;
}
