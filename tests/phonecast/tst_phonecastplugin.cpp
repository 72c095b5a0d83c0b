// The plug-in loaded from bin/plugins/ as the host loads it, driving the real receiver (Pelicast)
// on loopback: the ffmpeg program pushes H.264 + AAC as a phone app does. Pictures of the pushed
// size and colour reach the texture and the scene, sound reaches the private null sink, a stream
// without sound shows no picture, the wizard's QR code is the receiver's address and a phone
// pushing to it finishes the wizard, a second source is refused, the wizard opens on page 5 while a
// phone casts.
#include "OverlayTestSupport.h"
#include "PluginHarness.h"
#include "PrivateServer.h"
#include "QrCodeReader.h"
#include "QWarningWidget.h"
#include "SignalWaits.h"
#include "TestEnvironment.h"

#include "OBSApi.h"
#include "PelicastSettings.h"
#include "PhonePush.h"
#include "RtmpHandler.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

namespace {

const wchar_t kDisplayName[] = L"手机投屏插件";

RtmpHandler* Receiver()
{
    return Singleton<RtmpHandler>::Instance(true);
}

bool Near(QRgb a, QRgb b, int tolerance = 16)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

class tst_PhonecastPlugin : public QObject {
    Q_OBJECT

    std::unique_ptr<VelmarTest::PrivatePulseAudio> sound_;
    VelmarTest::PluginHarness* plugin_ = nullptr;
    QObject* monitor_ = nullptr;
    QString ffmpeg_;
    std::unique_ptr<OverlayTest::SceneRig> rig_;
    SceneItem* item_ = nullptr;
    std::unique_ptr<QProcess> phone_;

    /// Starts the stand-in phone; it ends by itself after `seconds`.
    void Push(const QString& picture, int seconds, bool sound = true, QString url = QString())
    {
        if (url.isEmpty())
            url = Receiver()->GetServerUrl();
        phone_ = std::make_unique<QProcess>();
        phone_->setProcessChannelMode(QProcess::ForwardedChannels);
        phone_->start(ffmpeg_, PhonePush::Arguments(picture, url, seconds, sound));
        QVERIFY(phone_->waitForStarted(5000));
    }
    /// Waits until the phone has sent everything and the receiver listens again.
    void WaitForPhoneToEnd()
    {
        if (phone_ && phone_->state() != QProcess::NotRunning)
            QTRY_VERIFY_WITH_TIMEOUT(phone_->state() == QProcess::NotRunning, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(Receiver()->GetCurrState(), 5, 10000);
    }

private slots:
    void initTestCase()
    {
        OverlayTest::InitEnvironment();
        ffmpeg_ = PhonePush::Program();
        if (ffmpeg_.isEmpty())
            QSKIP("the ffmpeg program (Debian ffmpeg) is not installed");
        // Loopback only, any free port: the test never offers a server on the real network.
        PelicastSettings::StoreListenAddress(QStringLiteral("127.0.0.1"), 0);
        sound_ = std::make_unique<VelmarTest::PrivatePulseAudio>();
        QVERIFY2(sound_->IsRunning(), qPrintable(sound_->Error()));
        sound_->ExportToEnvironment();
        GS = new GraphicsSystem(1280, 720);

        QString error;
        plugin_ = VelmarTest::PluginHarness::Load(QStringLiteral("Phonecast"), QStringLiteral("Phonecast"), &error);
        QVERIFY2(plugin_, qPrintable(error));
        auto monitor = plugin_->Export<QObject* (*)()>("PhonecastMonitor");
        QVERIFY(monitor);
        monitor_ = monitor();
    }

    void cleanupTestCase()
    {
        if (phone_)
            phone_->kill();
        rig_.reset();
        Singleton<RtmpHandler>::Release();
        delete GS;
        GS = nullptr;
        API->ClearImageSourceClasses();
        sound_.reset();
    }

    void init()
    {
        rig_ = std::make_unique<OverlayTest::SceneRig>();
        item_ = rig_->Add(QStringLiteral("Phonecast"), QString::fromWCharArray(kDisplayName));
        QVERIFY(item_);
        item_->SetPos(Vect2(100, 50));
        // The source started the receiver; it listens on loopback once it knows its address.
        QTRY_VERIFY2_WITH_TIMEOUT(Receiver()->GetCurrState() == 5, qPrintable(OverlayTest::LogText()), 10000);
        QVERIFY(Receiver()->GetServerUrl().startsWith(QStringLiteral("rtmp://127.0.0.1:")));
    }

    void cleanup()
    {
        OverlayTest::CancelPendingAnswers();
        if (phone_) {
            phone_->kill();
            phone_->waitForFinished(5000);
            phone_.reset();
        }
        rig_.reset();
        item_ = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QWarningWidget*>(w))
                delete w;
        }
    }

    void registration()
    {
        const ImageSourceClass* cls = plugin_->Class();
        QVERIFY(cls);
        QCOMPARE(QString::fromStdWString(cls->displayName), QString::fromWCharArray(kDisplayName));
        QCOMPARE(cls->flag, 1); // the extended form, asked for with the host's load key
        QCOMPARE(plugin_->Name(), QString::fromWCharArray(kDisplayName));
        QCOMPARE(plugin_->Description(), QStringLiteral("安卓和苹果的手机，可以用Velmar直播工具的APP，扫码投屏"));
        QVERIFY(plugin_->Record().unload);
        QVERIFY(!plugin_->Record().config); // the phone plug-in has no ConfigPlugin
    }

    void pushedPicturesReachTheTextureAndTheScene()
    {
        QSignalSpy shown(monitor_, SIGNAL(PictureShown(QImage, quint32)));
        const qint64 playedBefore = monitor_->property("soundBytesPlayed").toLongLong();
        Push(QStringLiteral("color=c=0x2050E0:size=320x240:rate=30"), 4);
        QVERIFY2(VelmarTest::WaitForCount(shown, 20, 15000),
            qPrintable(OverlayTest::WarningTexts().join('|') + '\n' + OverlayTest::LogText()));
        QCOMPARE(Receiver()->GetCurrState(), 7);
        const QImage picture = shown.last().at(0).value<QImage>();
        QCOMPARE(picture.size(), QSize(320, 240));
        QVERIFY2(Near(picture.pixel(160, 120), qRgb(0x20, 0x50, 0xE0)), qPrintable(QColor(picture.pixel(160, 120)).name()));
        // The item took the picture's size, written on its element.
        QCOMPARE(item_->GetElement()->GetInt(L"cx"), 320);
        QCOMPARE(item_->GetElement()->GetInt(L"cy"), 240);
        QCOMPARE(item_->GetSize(), Vect2(320, 240));

        // A frame of the scene with the mirrored picture.
        GS->BeginFrame(0xFF101010);
        rig_->scene->Render();
        GS->EndFrame();
        const QImage frame = GS->GetCanvas().copy();
        QVERIFY(frame.save(OverlayTest::OutputDir() + QStringLiteral("/phonecast_frame.png")));
        QVERIFY(Near(frame.pixel(100 + 160, 50 + 120), qRgb(0x20, 0x50, 0xE0)));
        QCOMPARE(frame.pixel(50, 20) & 0xFFFFFF, 0x101010u); // outside the item

        // The sound reaches the null sink.
        QTRY_VERIFY_WITH_TIMEOUT(monitor_->property("soundBytesPlayed").toLongLong() > playedBefore + 44100, 10000);

        // The phone stops: the default image comes back once.
        WaitForPhoneToEnd();
        QTRY_COMPARE_WITH_TIMEOUT(item_->GetElement()->GetInt(L"cx"), 270, 5000);
        QCOMPARE(item_->GetElement()->GetInt(L"cy"), 480);
    }

    void streamWithoutSoundShowsNoPicture()
    {
        QSignalSpy shown(monitor_, SIGNAL(PictureShown(QImage, quint32)));
        Push(QStringLiteral("color=c=red:size=320x240:rate=30"), 2, false);
        QTRY_VERIFY_WITH_TIMEOUT(Receiver()->GetCurrState() >= 6, 10000);
        WaitForPhoneToEnd();
        QCOMPARE(shown.count(), 0);
    }

    void wizardQrCodeIsTheReceiverAddressAndAPushToItFinishesTheWizard()
    {
        rig_.reset(); // a scene without a mirroring source: the item is being created
        rig_ = std::make_unique<OverlayTest::SceneRig>();
        XElement* sources = rig_->scene->GetSourcesElement();
        XElement* element = sources->CreateElement(kDisplayName);
        element->SetString(L"class", L"Phonecast");
        Receiver()->SetUserData(0);
        RtmpData::client_ver_.clear();
        QString read;
        // Answered without closing: the phone's connection finishes the wizard.
        VelmarTest::WindowAnswerer answerer(QStringLiteral("win_mobilescreen_setting"), [&](QWidget* dialog) {
            QCOMPARE(dialog->property("page").toInt(), 0);
            dialog->findChild<QRadioButton*>(QStringLiteral("android_radio"))->click();
            dialog->findChild<QPushButton*>(QStringLiteral("panel_1_next_btn"))->click();
            QCOMPARE(dialog->property("page").toInt(), 1);
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("android_qrshow_label"));
            QVERIFY(label->pixmap());
            read = ReadQrCode(label->pixmap()->toImage());
            QCOMPARE(read, Receiver()->GetServerUrl());
            Push(QStringLiteral("testsrc2=size=320x240:rate=30"), 3, true, read);
        });
        const bool created = plugin_->Configure(element, true);
        QVERIFY(created);
        QVERIFY(!read.isEmpty());
        QCOMPARE(RtmpData::client_ver_, QStringLiteral("Android"));
        QCOMPARE(Receiver()->GetUserData(), 1);
        QCOMPARE(element->GetElement(L"data")->GetInt(L"Phonecast_baseSizeCX", -1), 0);
        QCOMPARE(element->GetInt(L"cx", -1), 0);
        WaitForPhoneToEnd();
    }

    void wrongStreamKeyIsRefused()
    {
        QSignalSpy shown(monitor_, SIGNAL(PictureShown(QImage, quint32)));
        QString url = Receiver()->GetServerUrl();
        url.chop(1);
        Push(QStringLiteral("color=c=red:size=320x240:rate=30"), 2, true, url + QStringLiteral("x"));
        WaitForPhoneToEnd();
        QCOMPARE(shown.count(), 0);
    }

    void secondSourceEditsTheFirstAndIsRefused()
    {
        XElement* second = rig_->scene->GetSourcesElement()->CreateElement(L"手机投屏插件 2");
        second->SetString(L"class", L"Phonecast");
        QDialog* seen = nullptr;
        OverlayTest::AnswerDialog(QStringLiteral("win_mobilescreen_setting"), [&](QDialog* dialog) { seen = dialog; });
        QVERIFY(!plugin_->Configure(second, true));
        QVERIFY(seen);                                  // the wizard opened, on the existing source
        QVERIFY(!second->GetElement(L"data"));          // the new element was left alone
        QVERIFY(!second->HasItem(L"cx"));
        QVERIFY(item_->GetElement()->GetElement(L"data"));
        QVERIFY(OverlayTest::WarningTexts().isEmpty()); // no warning: it is an edit
    }

    void nullElementIsLogged()
    {
        VelmarTest::ClearLog();
        QVERIFY(!plugin_->Configure(nullptr, true));
        QVERIFY(OverlayTest::LogText().contains(QStringLiteral("手机投屏插件 config，ele == null")));
    }

    void wizardShowsPage5WhileAPhoneCasts()
    {
        QSignalSpy shown(monitor_, SIGNAL(PictureShown(QImage, quint32)));
        Push(QStringLiteral("testsrc2=size=320x240:rate=30"), 4);
        QVERIFY(VelmarTest::WaitForCount(shown, 5, 15000));
        int page = -1;
        bool panelShown = false;
        int closedWith = -1;
        OverlayTest::AnswerDialog(QStringLiteral("win_mobilescreen_setting"), [&](QDialog* dialog) {
            page = dialog->property("page").toInt();
            panelShown = dialog->findChild<QWidget*>(QStringLiteral("panel_2"))->isVisible();
            const QImage shot = dialog->grab().toImage();
            shot.save(OverlayTest::OutputDir() + QStringLiteral("/phonecast_wizard_casting.png"));
            // Stop casting: the receiver stops, and the end of its thread (ThreadStop, queued) closes
            // the wizard with 1 and makes the source hand its item back. Waited for here: once the
            // answer returns, a wizard still open is closed with its close button, before the
            // receiver's report could arrive.
            QSignalSpy finished(dialog, &QDialog::finished);
            dialog->findChild<QPushButton*>(QStringLiteral("panel_2_stop_btn"))->click();
            if (VelmarTest::WaitForCount(finished, 1, 10000))
                closedWith = finished.first().first().toInt();
        });
        QVERIFY(!plugin_->Configure(item_->GetElement(), false));
        QCOMPARE(page, 5);
        QVERIFY(panelShown);
        QCOMPARE(closedWith, 1);
        QVERIFY(Receiver()->GetCurrState() <= 1);
        // The source handed its item back: on the next frame it is made anew and restarts the receiver.
        QCOMPARE(rig_->scene->PendingReinits(), 1u);
        rig_->scene->Preprocess();
        QTRY_COMPARE_WITH_TIMEOUT(Receiver()->GetCurrState(), 5, 10000);
    }
};

QTEST_MAIN(tst_PhonecastPlugin)
#include "tst_phonecastplugin.moc"
