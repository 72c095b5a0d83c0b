#include "PhonecastDemo.h"

#include "DemoNumbers.h"
#include "DemoOptions.h"
#include "DemoOverlays.h"
#include "DialogAutomation.h"
#include "HostLog.h"
#include "HostScene.h"
#include "LiveOutput.h"
#include "OBSApi.h"
#include "PelicastSettings.h"
#include "PluginLoader.h"
#include "QrCodeReader.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr char kClass[] = "Phonecast";
constexpr char kDialog[] = "win_mobilescreen_setting";
/// How long the wizard may wait for the phone before the part gives up and closes it.
constexpr int kConnectTimeoutMs = 20000;
/// A push lasts at most the run and this much more (the run ends it earlier; the bound is for a
/// demo that ended without ending its phone), or kPushSeconds in a run of no set length.
constexpr int kPushSeconds = 600;
constexpr int kPushMarginSeconds = 60;

QString Ms(double ms)
{
    return ms < 0 ? QStringLiteral("-") : QStringLiteral("%1 ms").arg(ms, 0, 'f', 0);
}

/// The stand-in phone's filter chain: the test picture, stamped with the wall clock in a strip of
/// black/white blocks (bit b of the ms time in block b, least significant on the left) just before
/// encoding. RTCTIME is the system clock in µs; the time base goes back to frames afterwards.
QString PhoneFilter()
{
    using D = PhonecastDemo;
    return QStringLiteral(
        "[0:v]format=yuv420p,settb=AVTB,setpts=RTCTIME,split[a][b];"
        "[b]crop=%1:%2:0:0,geq=lum='if(mod(floor(T*1000/pow(2\\,floor(X/%3)))\\,2)\\,235\\,16)':cb=128:cr=128[s];"
        "[a][s]overlay=0:0,setpts=N/%4/TB,settb=1/%4[v]")
        .arg(D::kWidth)
        .arg(D::kStampHeight)
        .arg(D::kStampBlock)
        .arg(D::kFps);
}

} // namespace

PhonecastDemo::PhonecastDemo(DemoStage& stage, SceneItem* item, QObject* parent)
    : DemoPart(stage, item, parent)
{
    for (const auto& plugin : stage_.Plugins().Plugins()) {
        if (!plugin->library)
            continue;
        if (auto monitorFn = reinterpret_cast<QObject* (*)()>(plugin->library->resolve("PhonecastMonitor")))
            monitor_ = monitorFn();
    }
    if (monitor_) {
        // By signature, as a host without the plug-in's headers connects.
        connect(monitor_, SIGNAL(PictureShown(QImage, quint32)), this, SLOT(HandlePictureShown(QImage, quint32)));
    } else {
        HostLogFailure("PhonecastDemo the mirroring library offers no PhonecastMonitor");
    }
    // The source takes the default image's size on its first poll; then it gets its place.
    QTimer::singleShot(0, this, [this]() { PlaceItem(50); });
}

PhonecastDemo::~PhonecastDemo()
{
    StopPhone();
}

void PhonecastDemo::PrepareReceiver()
{
    PelicastSettings::StoreListenAddress(QStringLiteral("127.0.0.1"), 0);
}

void PhonecastDemo::PlaceItem(int attemptsLeft)
{
    if (!item_ || !item_->GetSource())
        return;
    placed_ = DemoOverlays::Place(item_, QLatin1String(kClass), stage_.Canvas());
    if (placed_.isNull() && attemptsLeft > 0)
        QTimer::singleShot(20, this, [this, attemptsLeft]() { PlaceItem(attemptsLeft - 1); });
}

void PhonecastDemo::Start()
{
    if (stage_.Finishing())
        return;
    const DialogAutomation::Outcome outcome = DialogAutomation::Configure(
        stage_.Scene(), item_, QLatin1String(kDialog), [this](DialogForm& form) { DriveWizard(form.Dialog()); },
        5000);
    wizardShown_ = outcome.shown;
    // The callback reports an edit of an existing source as not confirmed; the phone tells.
    if (!connected_ && error_.isEmpty())
        error_ = QStringLiteral("the phone did not connect");
    if (!error_.isEmpty())
        HostLogFailure("PhonecastDemo::Start %s", qUtf8Printable(error_));
    else
        stage_.Print(QStringLiteral("phone connected, casting to %1").arg(LiveOutput::MaskedUrl(url_)));
}

void PhonecastDemo::DriveWizard(QDialog* dialog)
{
    wizard_ = dialog;
    DialogForm form(dialog);
    form.SetChecked(QStringLiteral("android_radio"), true);
    form.Press(QStringLiteral("panel_1_next_btn"));
    ReadQrAndPush(dialog, 100);
    // The wizard finishes by itself once the phone is connected; a phone that never comes does not
    // keep the demo waiting.
    QTimer::singleShot(kConnectTimeoutMs, dialog, [this, dialog]() {
        if (!dialog->isVisible())
            return; // finished already (the modal loop may unwind later, under another part's dialog)
        if (error_.isEmpty())
            error_ = QStringLiteral("the phone did not connect within %1 s").arg(kConnectTimeoutMs / 1000);
        dialog->done(1);
    });
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        connected_ = result == 0;
        disconnect(dialog, &QDialog::finished, this, nullptr); // the first end tells
    });
}

void PhonecastDemo::ReadQrAndPush(QDialog* dialog, int attemptsLeft)
{
    if (stage_.Finishing()) {
        dialog->done(1);
        return;
    }
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("android_qrshow_label"));
    const QPixmap* pixmap = label ? label->pixmap() : nullptr;
    if (!pixmap || pixmap->isNull()) {
        if (attemptsLeft > 0) { // the receiver may still be starting
            QTimer::singleShot(50, dialog, [this, dialog, attemptsLeft]() { ReadQrAndPush(dialog, attemptsLeft - 1); });
            return;
        }
        error_ = QStringLiteral("the wizard showed no QR code");
        dialog->done(1);
        return;
    }
    url_ = ReadQrCode(pixmap->toImage());
    if (url_.isEmpty()) {
        error_ = QStringLiteral("the QR code could not be read");
        dialog->done(1);
        return;
    }
    // The stream key in it is the phone's secret: shown masked, like every push address.
    stage_.Print(QStringLiteral("QR code read from the wizard: %1").arg(LiveOutput::MaskedUrl(url_)));
    StartPhone();
}

bool PhonecastDemo::StartPhone()
{
    const int runSeconds = stage_.Options().EffectiveDuration(stage_.Headless());
    const int pushSeconds = runSeconds > 0 ? runSeconds + kPushMarginSeconds : kPushSeconds;
    phone_ = new QProcess(this);
    phone_->setProcessChannelMode(QProcess::MergedChannels);
    // Every push of the run in one log, the first starting it afresh.
    phone_->setStandardOutputFile(QDir(stage_.Options().outDir).filePath(QStringLiteral("phone.log")),
                                  pushes_ > 0 ? QIODevice::Append : QIODevice::Truncate);
    const QStringList args{
        QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("warning"), QStringLiteral("-nostdin"),
        QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(kWidth).arg(kHeight).arg(kFps),
        QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:sample_rate=44100"),
        QStringLiteral("-filter_complex"), PhoneFilter(),
        QStringLiteral("-map"), QStringLiteral("[v]"), QStringLiteral("-map"), QStringLiteral("1:a"),
        QStringLiteral("-t"), QString::number(pushSeconds),
        QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
        QStringLiteral("-tune"), QStringLiteral("zerolatency"), QStringLiteral("-g"), QString::number(kFps),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
        QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("96k"),
        QStringLiteral("-f"), QStringLiteral("flv"), url_};
    ++pushes_;
    phone_->start(QStringLiteral("ffmpeg"), args);
    if (!phone_->waitForStarted(5000)) {
        error_ = QStringLiteral("the stand-in phone (ffmpeg) did not start: %1").arg(phone_->errorString());
        if (wizard_)
            wizard_->done(1);
        return false;
    }
    return true;
}

bool PhonecastDemo::SetPushing(bool on, QString* error)
{
    const bool pushing = phone_ && phone_->state() != QProcess::NotRunning;
    if (!on) {
        if (!pushing) {
            *error = QStringLiteral("the phone was not pushing");
            return false;
        }
        QProcess* dropped = phone_;
        phone_ = nullptr;
        connect(dropped, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), dropped, &QObject::deleteLater);
        dropped->kill();
        ++drops_;
        stage_.Print(QStringLiteral("the phone dropped its cast"));
        return true;
    }
    if (pushing) {
        *error = QStringLiteral("the phone is pushing already");
        return false;
    }
    if (stage_.Finishing() || url_.isEmpty()) {
        *error = url_.isEmpty() ? QStringLiteral("the phone never read the wizard's address")
                                : QStringLiteral("the run is ending");
        return false;
    }
    if (phone_) { // a push that ended by itself
        phone_->deleteLater();
        phone_ = nullptr;
    }
    if (!StartPhone()) {
        *error = error_;
        return false;
    }
    stage_.Print(QStringLiteral("the phone casts again to %1").arg(LiveOutput::MaskedUrl(url_)));
    return true;
}

void PhonecastDemo::StopPhone()
{
    if (!phone_ || phone_->state() == QProcess::NotRunning)
        return;
    phone_->terminate(); // ffmpeg ends its stream cleanly on SIGTERM
    if (!phone_->waitForFinished(3000)) {
        phone_->kill();
        phone_->waitForFinished(1000);
    }
}

void PhonecastDemo::RequestStop()
{
    if (wizard_)
        wizard_->done(1);
}

void PhonecastDemo::Finish()
{
    if (monitor_) {
        soundWritten_ = monitor_->property("soundBytesWritten").toLongLong();
        soundPlayed_ = monitor_->property("soundBytesPlayed").toLongLong();
        soundDropped_ = monitor_->property("soundBytesDropped").toLongLong();
    }
    StopPhone();
}

qint64 PhonecastDemo::ReadStamp(const QImage& picture)
{
    if (picture.width() < kWidth || picture.height() < kStampHeight)
        return -1;
    qint64 stamp = 0;
    for (int bit = 0; bit < kStampBits; ++bit) {
        const int gray = qGray(picture.pixel(bit * kStampBlock + kStampBlock / 2, kStampHeight / 2));
        if (gray > 96 && gray < 160)
            return -1; // neither black nor white: not a stamp
        if (gray >= 160)
            stamp |= qint64(1) << bit;
    }
    return stamp;
}

void PhonecastDemo::HandlePictureShown(const QImage& picture, quint32)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ++pictures_;
    pictureSize_ = picture.size();
    // The plug-in sizes its item to the phone's picture, from the corner it had; back to its place
    // before the next frame.
    const Vect2 size = item_ ? item_->GetSize() : Vect2();
    if (item_ && QSize(int(size.x + 0.5f), int(size.y + 0.5f)) != placed_.size())
        placed_ = DemoOverlays::Place(item_, QLatin1String(kClass), stage_.Canvas());
    const qint64 stamp = ReadStamp(picture);
    const qint64 mask = (qint64(1) << kStampBits) - 1;
    const qint64 latency = stamp < 0 ? -1 : ((now & mask) - stamp) & mask;
    if (latency >= 0 && latency < 10000)
        latencyMs_.push_back(double(latency));
    else
        ++unreadable_;
    if (!snapshotTaken_ && pictures_ >= kSnapshotAtPicture) {
        snapshotTaken_ = true;
        stage_.Snapshot(QStringLiteral("phonecast"));
    }
}

double PhonecastDemo::LatencyMs(double percentile) const
{
    return NearestRank(latencyMs_, percentile, -1.0);
}

// "phone": {attached, wizard_shown, qr_url, connected, error, pictures_shown, picture_size,
//           sound_bytes_written, sound_bytes_played, sound_bytes_dropped_late, pushes (started),
//           drops (pushes dropped on purpose: the soak's phone-drop faults),
//           latency {count, unreadable, p50_ms, p95_ms, max_ms} (-1 without any)}
QJsonObject PhonecastDemo::ReportJson() const
{
    return QJsonObject{
        {QStringLiteral("attached"), monitor_ != nullptr},
        {QStringLiteral("wizard_shown"), wizardShown_},
        {QStringLiteral("qr_url"), LiveOutput::MaskedUrl(url_)},
        {QStringLiteral("connected"), connected_},
        {QStringLiteral("error"), error_},
        {QStringLiteral("pictures_shown"), pictures_},
        {QStringLiteral("picture_size"),
            QStringLiteral("%1x%2").arg(pictureSize_.width()).arg(pictureSize_.height())},
        {QStringLiteral("sound_bytes_written"), soundWritten_},
        {QStringLiteral("sound_bytes_played"), soundPlayed_},
        {QStringLiteral("sound_bytes_dropped_late"), soundDropped_},
        {QStringLiteral("pushes"), pushes_},
        {QStringLiteral("drops"), drops_},
        {QStringLiteral("latency"), QJsonObject{{QStringLiteral("count"), int(latencyMs_.size())},
                                                {QStringLiteral("unreadable"), unreadable_},
                                                {QStringLiteral("p50_ms"), Rounded(LatencyMs(50), 1)},
                                                {QStringLiteral("p95_ms"), Rounded(LatencyMs(95), 1)},
                                                {QStringLiteral("max_ms"), Rounded(LatencyMs(100), 1)}}},
    };
}

QStringList PhonecastDemo::ReportLines() const
{
    if (!monitor_)
        return {QStringLiteral("  phone: the mirroring plug-in's events could not be followed")};
    QStringList lines{
        QStringLiteral("  phone: QR code %1; %2 pictures shown (%3x%4), %5 sound bytes played (%6 written, %7 dropped "
                       "as late)")
            .arg(url_.isEmpty() ? QStringLiteral("not read") : LiveOutput::MaskedUrl(url_))
            .arg(pictures_)
            .arg(pictureSize_.width())
            .arg(pictureSize_.height())
            .arg(soundPlayed_)
            .arg(soundWritten_)
            .arg(soundDropped_),
        QStringLiteral("  phone: push to screen median %1, p95 %2, max %3 over %4 pictures (%5 without a readable stamp)")
            .arg(Ms(LatencyMs(50)), Ms(LatencyMs(95)), Ms(LatencyMs(100)))
            .arg(latencyMs_.size())
            .arg(unreadable_)};
    if (drops_ > 0)
        lines << QStringLiteral("  phone: the cast was dropped %1 times and started again; %2 pushes in all")
                     .arg(drops_)
                     .arg(pushes_);
    if (!error_.isEmpty())
        lines << QStringLiteral("  phone: %1").arg(error_);
    return lines;
}
