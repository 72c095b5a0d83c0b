#pragma once

#include <QDialog>

class NetworkCheck;
class QLabel;
class QProgressBar;
class QPushButton;

/// The "网络检测" window: a progress bar over both speed tests, each network's result as it comes,
/// and a button to run the check (again). A host opens it from a window of its own and starts the
/// check with HandleStart.
class NetworkCheckDialog : public QDialog {
    Q_OBJECT
public:
    explicit NetworkCheckDialog(QWidget* parent = nullptr);
    ~NetworkCheckDialog() override;

    /// The check running or last run; null before the first.
    NetworkCheck* Check() const { return check_; }

public slots:
    /// Runs the check (again); does nothing while one runs.
    void HandleStart();

signals:
    void CheckFinished();

private:
    void HandleProgress(int done, int total);
    void HandleNetworkDone(int network);
    void HandleFinished();

    NetworkCheck* check_ = nullptr;
    QProgressBar* bar_;
    QLabel* status_;
    QLabel* results_[2];
    QPushButton* start_;
};
