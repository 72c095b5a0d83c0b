#pragma once

#include "DemoPart.h"
#include "NetworkCheck.h"

#include <QProcess>
#include <memory>

/// The host's "网络检测" in the demo: once the room is live the streamer runs the network check
/// once, and the summary gets both networks' figures (section "speed test").
///
/// Where a private network namespace can be made, the check runs as velmar_sim_speedcheck does it:
/// velmar_host --speed-test against simulated CDNs in a namespace of their own, so the first
/// network's probe names are answered by a resolver of the demo's own and no lookup leaves the
/// machine. Otherwise it runs in the demo's process against the simulator's CDNs (velmar_sim's
/// "speed_test" settings), and the probe names go to the computer's resolver.
class NetworkCheckDemo : public DemoPart {
    Q_OBJECT
public:
    NetworkCheckDemo(DemoStage& stage, SceneItem* item, QObject* parent = nullptr);
    ~NetworkCheckDemo() override;

    void Start() override;
    void RequestStop() override;
    void Finish() override;

    QString ReportKey() const override { return QStringLiteral("speed_test"); }
    /// {"ran", "where" ("private namespace" | "in process"), "finished", "steps", "total",
    ///  "first": {"ok", "mbps", "text"}, "second": {...}}
    QJsonObject ReportJson() const override;
    QStringList ReportLines() const override;

private:
    void StartInProcess();
    void HandleOutput();
    void HandleProcessEnd(int exitCode);
    void Done();

    std::unique_ptr<QProcess> process_;
    QByteArray pending_; ///< the process's output not yet a whole line
    std::unique_ptr<NetworkCheck> check_;
    QString where_;
    bool ran_ = false;
    bool finished_ = false;
    int steps_ = 0;
    int total_ = 0;
    NetworkCheck::Result results_[NetworkCheck::NetworkCount];
};
