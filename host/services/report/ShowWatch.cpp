/*
 * Ties a LiveSession's state to a ShowRecorder and a HealthSampler. Leaving Idle starts a record
 * and notes the show's origin on the shared clock; returning to Idle writes the report. Health
 * samples and marks carry times on the raw clock, so WriteReport shifts them by origin_ms_. This
 * matches them to the record's event times, which the recorder already takes relative to that
 * origin.
 */
#include "ShowWatch.h"

#include "HostLog.h"
#include "KitFolders.h"
#include "LiveOutput.h"
#include "LiveSession.h"
#include "ShowReport.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"

#include <QDir>

ShowWatch::ShowWatch(LiveSession& session, LiveOutput& output, QObject* parent)
    : QObject(parent)
    , session_(session)
    , output_(output)
    , sampler_(health_, session, output)
    , state_(session.GetState())
{
    clock_.start();
    // Both child clocks call Now() instead of reading clock_, so a clock handed in later through
    // SetClock reaches the sampler and the recorder too.
    now_ = [this]() { return clock_.elapsed(); };
    // One clock for the health and the events; the record counts from the show's start.
    sampler_.SetClock([this]() { return Now(); });
    // Event times count from the show's start: a clock reading of 65000 with an origin of 5000
    // records 60000.
    recorder_.SetClock([this]() { return Now() - origin_ms_; });
    connect(&session_, &LiveSession::StateChanged, this, &ShowWatch::HandleState);
}

void ShowWatch::Attach(const PluginLoader* plugins)
{
    recorder_.AttachChat();
    // UniqueConnection keeps repeated Attach calls from feeding the sampler each status change
    // twice.
    connect(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::StatusChange, &sampler_,
            &HealthSampler::HandleChatStatus, Qt::UniqueConnection);
    if (plugins)
        recorder_.AttachPlugins(*plugins);
}

void ShowWatch::SetReportFolder(const QString& folder, const QString& fileName)
{
    folder_ = folder;
    file_name_ = fileName;
}

void ShowWatch::HandleState(LiveSession::State state)
{
    const LiveSession::State before = state_;
    state_ = state;
    // Only crossings into and out of Idle matter; moves between other states are ignored.
    if (before == LiveSession::State::Idle && state != LiveSession::State::Idle) {
        origin_ms_ = Now();
        recorder_.Begin();
        began_ = true;
    } else if (state == LiveSession::State::Idle && before != LiveSession::State::Idle && began_) {
        QString error;
        // The error text is not used here, because WriteReport logs it and emits ReportFailed
        // itself.
        WriteReport(&error);
    }
}

QString ShowWatch::WriteReport(QString* error)
{
    if (!began_) {
        *error = QStringLiteral("no show to report");
        return QString();
    }
    // Cleared before writing, so a failed write is not retried and a later return to Idle writes
    // nothing.
    began_ = false;
    recorder_.End();
    ShowRecord& record = recorder_.Record();
    record.targetFps = health_.TargetFps();
    record.targetKbps = health_.TargetKbps();
    record.health.clear();
    record.marks.clear();
    // A sample at 125000 on the clock, with an origin of 5000, lands at 120000 in the report.
    for (HealthSample s : health_.History()) {
        s.atMs -= origin_ms_;
        record.health << s;
    }
    for (HealthMark m : health_.Marks()) {
        m.atMs -= origin_ms_;
        record.marks << m;
    }

    QString folder = folder_;
    if (folder.isEmpty()) {
        const QString data = KitFolders::Make(KitFolders::UserFolder::Data, error);
        if (data.isEmpty()) {
            HostLogFailure("ShowWatch::WriteReport no data folder: %s", qUtf8Printable(*error));
            emit ReportFailed(*error);
            return QString();
        }
        folder = QDir(data).filePath(QStringLiteral("reports"));
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make the folder %1").arg(folder);
        HostLogFailure("ShowWatch::WriteReport %s", qUtf8Printable(*error));
        emit ReportFailed(*error);
        return QString();
    }
    const QString path = QDir(folder).filePath(file_name_.isEmpty() ? ShowReport::FileName(record) : file_name_);
    // The key of the show and the session token never go into the file, whatever a message held.
    const QStringList secrets{output_.StreamKey(), VelmarBaseDataCenter::token_};
    if (!ShowReport::Write(record, secrets, path, error)) {
        HostLogFailure("ShowWatch::WriteReport cannot write %s: %s", qUtf8Printable(path), qUtf8Printable(*error));
        emit ReportFailed(*error);
        return QString();
    }
    last_report_ = path;
    emit ReportWritten(path);
    return path;
}
