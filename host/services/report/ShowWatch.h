#pragma once

#include "HealthSampler.h"
#include "ShowRecorder.h"
#include "StreamHealth.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class LiveOutput;
class LiveSession;
class PluginLoader;

/// Watches a host's live shows from start to end: the stream's health (StreamHealth, fed by a
/// HealthSampler) and the show's events (ShowRecorder); when a show ends it writes the show's
/// report (ShowReport) and says where (ReportWritten), so the host can offer to open it. One per
/// host: velmar_host's window, the OBS dock and the demo each make one. GUI thread; the session
/// and output must outlive it.
class ShowWatch : public QObject {
    Q_OBJECT
public:
    ShowWatch(LiveSession& session, LiveOutput& output, QObject* parent = nullptr);

    StreamHealth& Health() { return health_; }
    HealthSampler& Sampler() { return sampler_; }
    ShowRecorder& Recorder() { return recorder_; }

    /// The clock of health and events, in milliseconds (tests hand in their own); by default the
    /// time since this object was made.
    void SetClock(std::function<qint64()> nowMs) { now_ = std::move(nowMs); }
    /// Follows the chat system and the plug-ins' monitors (call once they are loaded).
    void Attach(const PluginLoader* plugins);
    /// Where reports go: `folder` (made when missing), named `fileName` or, when empty, after the
    /// show's start. Without a folder: "reports" in the program's data folder (KitFolders).
    void SetReportFolder(const QString& folder, const QString& fileName = QString());
    /// The pusher's aims for the light (frame rate, video kilobits per second; 0 unknown).
    void SetTargets(double fps, double kbps) { health_.SetTargets(fps, kbps); }

    /// Ends the record now and writes the report (the show's end does this by itself); the path,
    /// or empty with `error` set. A show that never began writes nothing.
    QString WriteReport(QString* error);
    QString LastReport() const { return last_report_; }

signals:
    void ReportWritten(const QString& path);
    void ReportFailed(const QString& error);

private:
    void HandleState(LiveSession::State state);
    qint64 Now() const { return now_(); }

    LiveSession& session_;
    LiveOutput& output_;
    QElapsedTimer clock_;
    std::function<qint64()> now_;
    StreamHealth health_;
    HealthSampler sampler_;
    ShowRecorder recorder_;
    LiveSession::State state_;
    qint64 origin_ms_ = 0;  ///< the show's start on clock_
    bool began_ = false;    ///< a show began whose report is not written yet
    QString folder_;
    QString file_name_;
    QString last_report_;
};
