#pragma once

#include <QObject>
#include <QString>

class HostApp;

/// Renders a given number of frames at the host's frame rate without a window and writes PNG
/// snapshots ("frame_<number>.png", six digits): every N frames when asked, and always the last, into
/// the folder named by the options or else "snapshots" in the user's data folder.
/// Chat, timers and other events keep running between frames. With --go-live the host is live
/// while the frames render, and the show ends (the platform told) before Run returns.
class HeadlessRunner : public QObject {
    Q_OBJECT
public:
    explicit HeadlessRunner(HostApp& app, QObject* parent = nullptr);

    /// Runs the frames in the event loop; returns 0 when every snapshot was written.
    int Run();
    QStringList Written() const { return written_; }

private:
    void HandleFrame(qint64 frame);
    /// Ends the show (the platform told), then quits `loop`.
    void EndShow();

    HostApp& app_;
    QString snapshot_dir_;
    QStringList written_;
    bool failed_ = false;
};
