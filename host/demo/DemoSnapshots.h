#pragma once

#include <QObject>
#include <QStringList>

/// PNG snapshots of the canvas into one folder ("<name>.png"): asked for by name and written
/// after the next rendered frame, so each shows a whole frame.
class DemoSnapshots : public QObject {
    Q_OBJECT
public:
    explicit DemoSnapshots(QString dir, QObject* parent = nullptr);

    /// Creates the folder and removes the PNG files of an earlier run. False when it cannot.
    bool Prepare();
    void Request(const QString& name);
    /// Writes the canvas as it is now.
    bool SaveNow(const QString& name);
    const QString& Dir() const { return dir_; }
    const QStringList& Written() const { return written_; }

public slots:
    /// Connected to the frame driver's FrameRendered.
    void HandleFrame();

private:
    QString dir_;
    QStringList pending_;
    QStringList written_;
};
