#pragma once

#include "DemoLayout.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSize>
#include <QStringList>

class Scene;

/// Watches the picture's layout while the demo runs: every rendered frame is checked against the
/// layout rules (DemoLayout::Faults), and at every snapshot the rectangles of the overlays that
/// draw and of the backdrop's texts are kept, so the summary shows where everything was in each
/// PNG and a test can check them on its own.
class DemoLayoutWatch : public QObject {
    Q_OBJECT
public:
    /// Faults kept word for word in the summary (each distinct one once, with its first frame);
    /// the rest are only counted.
    static constexpr int kKeptFaults = 20;

    explicit DemoLayoutWatch(QObject* parent = nullptr);

    /// The scene to look at (not owned; it outlives the watch's use) and its canvas.
    void Watch(const Scene* scene, const QSize& canvas);

    int FramesChecked() const { return frames_; }
    int FramesWithFaults() const { return faulty_frames_; }

    /// {"frames_checked", "frames_with_faults", "faults": [{"ms", "frame", "fault"}],
    ///  "snapshots": [{"name", "ms", "overlays": [{"class", "x", "y", "width", "height"}],
    ///                 "texts": [{"name", "x", "y", "width", "height"}]}]}
    QJsonObject Json() const;
    QStringList Lines() const;

public slots:
    /// Connected to the frame driver's FrameRendered: checks the frame just drawn.
    void HandleFrame();
    /// Connected to the snapshots' Taken: keeps the frame's rectangles under the snapshot's name.
    void HandleSnapshot(const QString& name);

private:
    struct Fault {
        qint64 ms;
        int frame;
        QString text;
    };
    struct Shot {
        QString name;
        qint64 ms;
        DemoLayout::Frame frame;
    };

    const Scene* scene_ = nullptr;
    QSize canvas_;
    QElapsedTimer clock_;
    int frames_ = 0;
    int faulty_frames_ = 0;
    QList<Fault> faults_;
    QList<Shot> shots_;
};
