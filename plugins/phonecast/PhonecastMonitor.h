#pragma once

#include <QImage>
#include <QObject>

#include <functional>

/// What the mirroring sources show and play, for a host that counts or checks it (the demo, tests).
/// One per library (Instance()); sources report to it on the main thread. Reached without the
/// plug-in's headers through the export "PhonecastMonitor", its signals connected by signature and
/// its properties read by name.
class PhonecastMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 picturesShown READ PicturesShown)
    Q_PROPERTY(qint64 soundBytesWritten READ SoundBytesWritten)
    Q_PROPERTY(qint64 soundBytesPlayed READ SoundBytesPlayed)
    Q_PROPERTY(qint64 soundBytesDropped READ SoundBytesDropped)
public:
    static PhonecastMonitor* Instance();
    /// Deletes the monitor (the library's unload hook); a later Instance() makes a new one.
    static void Release();

    qint64 PicturesShown() const { return pictures_; }
    qint64 SoundBytesWritten() const { return written_; }
    /// Bytes of sound dropped as late (it came faster than the outputs played it), all sources.
    qint64 SoundBytesDropped() const { return dropped_; }
    /// Bytes the sound outputs have played (from their processed time), summed over all sources.
    qint64 SoundBytesPlayed() const;

    // Source side.
    void ReportPicture(const QImage& picture, quint32 timestamp);
    void ReportSoundWritten(qint64 bytes);
    void ReportSoundDropped(qint64 bytes) { dropped_ += bytes; }
    /// A source's live count of played bytes; `id` identifies the source (null `played` removes it,
    /// keeping what it had played).
    void TrackPlayed(const void* id, std::function<qint64()> played);

signals:
    /// A picture was uploaded to a source's texture (`picture` shares the texture's pixels; copy what
    /// you keep). `timestamp` is its stream time stamp, ms.
    void PictureShown(const QImage& picture, quint32 timestamp);

private:
    qint64 pictures_ = 0;
    qint64 written_ = 0;
    qint64 dropped_ = 0;
    qint64 played_done_ = 0;
    QList<QPair<const void*, std::function<qint64()>>> played_;
};
