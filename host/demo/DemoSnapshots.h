#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

/// PNG snapshots of the canvas into one folder ("<name>.png"): asked for by name and taken after
/// the next rendered frame, so each shows a whole frame. The frame is copied on the GUI thread and
/// encoded and written on a writer thread of this object's own: a 1280x720 PNG takes tens of ms,
/// which would hold up the next frames.
class DemoSnapshots : public QObject {
    Q_OBJECT
public:
    explicit DemoSnapshots(QString dir, QObject* parent = nullptr);
    /// Waits for the snapshots still being written.
    ~DemoSnapshots() override;

    /// Creates the folder and removes the PNG files of an earlier run. False when it cannot.
    bool Prepare();
    void Request(const QString& name);
    /// Writes the canvas as it is now, before returning (after the snapshots under way).
    bool SaveNow(const QString& name);
    const QString& Dir() const { return dir_; }
    /// The files written, in the order they were taken; waits for those still being written and
    /// leaves out (and logs) any that could not be written.
    QStringList Written();

signals:
    /// A snapshot of the canvas as it is now was taken (it is written meanwhile).
    void Taken(const QString& name);

public slots:
    /// Connected to the frame driver's FrameRendered.
    void HandleFrame();

private:
    /// Hands a copy of the canvas to the writer thread; false without a canvas.
    bool Take(const QString& name);
    /// Waits for the writer, then drops the files it could not write from written_.
    void Flush();

    QString dir_;
    QStringList pending_;
    QStringList written_;
    QThreadPool writer_; ///< one thread: snapshots are written in the order taken
    QMutex failedLock_;
    QStringList failed_; ///< paths the writer could not write, under failedLock_
};
