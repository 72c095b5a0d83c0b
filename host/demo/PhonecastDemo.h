#pragma once

#include "DemoPart.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>

#include <vector>

class QDialog;
class QProcess;

/// The phone-mirroring part (Phonecast): the streamer opens the wizard, picks Android and goes to the
/// QR page; the part reads the QR code back from the wizard's "android_qrshow_label" (zbar, as the
/// phone's camera would) and a stand-in phone, the ffmpeg program, pushes a moving test picture with
/// a 440 Hz tone (H.264 + AAC over RTMP, as phone apps send) to exactly that address. The wizard
/// closes once the phone is connected and the phone's picture is drawn in the scene.
///
/// Latency from push to screen: the stand-in phone writes the wall clock (ms, low 24 bits) into a
/// strip of 24 black or white blocks at the top of each picture as it leaves its filter chain (before
/// encoding), and the part reads the strip back from every picture the plug-in uploads, through the
/// plug-in's "PhonecastMonitor" export. Both ends read the same system clock.
class PhonecastDemo : public DemoPart {
    Q_OBJECT
public:
    static constexpr int kWidth = 288;  ///< the stand-in phone's picture (portrait, 9:16)
    static constexpr int kHeight = 512;
    static constexpr int kFps = 30;
    /// The snapshot of the cast is taken at this many pictures: the phone is on screen by then, and a
    /// loaded machine that shows far fewer than kFps a second still gets it early in the show.
    static constexpr int kSnapshotAtPicture = 10;
    static constexpr int kStampBits = 24;
    static constexpr int kStampBlock = kWidth / kStampBits; ///< pixels per bit
    static constexpr int kStampHeight = 16;

    PhonecastDemo(DemoStage& stage, SceneItem* item, QObject* parent = nullptr);
    ~PhonecastDemo() override;

    /// Points the receiver at loopback (any free port) before the source starts it: the demo never
    /// offers a server on the machine's real network.
    static void PrepareReceiver();

    void Start() override;
    void RequestStop() override;
    void Finish() override;

    QString ReportKey() const override { return QStringLiteral("phone"); }
    QJsonObject ReportJson() const override;
    QStringList ReportLines() const override;

    /// The stamp (ms since the epoch, low 24 bits) in a picture's top strip, -1 when unreadable.
    static qint64 ReadStamp(const QImage& picture);
    /// Nearest-rank percentile (0-100) of the measured latencies, ms; -1 without any.
    double LatencyMs(double percentile) const;

    /// A dropped phone: the stand-in phone's push ends at once (its ffmpeg killed, no clean end of
    /// the stream, as when the phone's app is killed or its Wi-Fi goes), and with `on` it starts
    /// again to the same address, as the first push did. False with `error` in words when the
    /// phone was not pushing (drop) or is pushing already or could not start (resume).
    bool SetPushing(bool on, QString* error);

public slots:
    void HandlePictureShown(const QImage& picture, quint32 timestamp);

private:
    void PlaceItem(int attemptsLeft);
    /// Runs on the open wizard: Android, next, then reads the QR code and starts the phone.
    void DriveWizard(QDialog* dialog);
    void ReadQrAndPush(QDialog* dialog, int attemptsLeft);
    /// Starts the stand-in phone's push to url_; false with error_ set when ffmpeg did not start.
    bool StartPhone();
    void StopPhone();

    QObject* monitor_ = nullptr;
    QPointer<QDialog> wizard_;
    QProcess* phone_ = nullptr;
    int pushes_ = 0;  ///< pushes started
    int drops_ = 0;   ///< pushes dropped on purpose
    QString url_;
    QString error_;
    bool wizardShown_ = false;
    bool connected_ = false;
    bool snapshotTaken_ = false;
    qint64 pictures_ = 0;
    int unreadable_ = 0;
    QSize pictureSize_;
    QRect placed_; ///< where the item was last placed; the phone's first picture resizes it
    qint64 soundWritten_ = 0;
    qint64 soundPlayed_ = 0;
    qint64 soundDropped_ = 0; ///< late sound the plug-in dropped to stay live
    std::vector<double> latencyMs_;
};
