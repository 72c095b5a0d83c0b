// The mirroring source on a receiver the test controls: pictures wait for the audio clock, held
// packets are not fetched again, only the newest picture of a packet is uploaded, size changes,
// fetch errors, the way back to the default image, sound on a private null sink, and the end of
// the receiver's thread handing the item back to the scene, and a cast after the sound server went away.
#include "FakeMirrorFeed.h"
#include "OverlayTestSupport.h"
#include "Phonecast.h"
#include "PhonecastKeys.h"
#include "PrivateServer.h"
#include "QWarningWidget.h"
#include "TestEnvironment.h"

#include "DataStatis.h"
#include "OBSApi.h"

#include <QAudioOutput>
#include <QtTest>

#include <memory>

namespace {

FakeMirrorFeed* g_feed = nullptr;

ImageSource* OBS_STDCALL CreateWithFakeFeed(XElement* data)
{
    return new Phonecast(data, g_feed);
}

/// A source that only takes room in the scene, to see the mirroring item lifted above it.
class Filler : public ImageSource {
};

ImageSource* OBS_STDCALL CreateFiller(XElement*)
{
    return new Filler;
}

/// A host's sink that keeps what it is handed (a host that mixes the sound itself).
struct RecordingSink : AudioSink {
    void WriteAudio(const PcmFormat& f, const void* data, size_t frames) override
    {
        format = f;
        bytes.append(static_cast<const char*>(data), int(frames) * f.BytesPerFrame());
        ++writes;
    }
    PcmFormat format;
    QByteArray bytes;
    int writes = 0;
};

const QRgb kRed = qRgb(230, 20, 10);
const QRgb kGreen = qRgb(10, 200, 40);
const QRgb kBlue = qRgb(20, 30, 240);

} // namespace

class tst_PhonecastSource : public QObject {
    Q_OBJECT

    std::unique_ptr<VelmarTest::PrivatePulseAudio> sound_;
    std::unique_ptr<FakeMirrorFeed> feed_;
    std::unique_ptr<OverlayTest::SceneRig> rig_;
    SceneItem* item_ = nullptr;

    Phonecast* Source() const { return static_cast<Phonecast*>(item_->GetSource()); }
    XElement* ItemElement() const { return item_->GetElement(); }
    static QRgb TexturePixel(Phonecast* source)
    {
        Texture* texture = source->CurrentTexture();
        return texture ? texture->GetImage().pixel(0, 0) | 0xFF000000u : 0u;
    }
    /// Receiver streaming with sound: state 7, 48 kHz stereo 16-bit.
    void Stream()
    {
        feed_->state = 7;
        feed_->rate = 48000;
    }

private slots:
    void initTestCase()
    {
        OverlayTest::InitEnvironment();
        sound_ = std::make_unique<VelmarTest::PrivatePulseAudio>();
        QVERIFY2(sound_->IsRunning(), qPrintable(sound_->Error()));
        sound_->ExportToEnvironment();
        GS = new GraphicsSystem(1280, 720);
        API->RegisterImageSourceClass(PhonecastKeys::kClassName, PhonecastKeys::kDisplayName, CreateWithFakeFeed,
            nullptr, 1);
        API->RegisterImageSourceClass(L"Filler", L"Filler", CreateFiller, nullptr);
    }

    void cleanupTestCase()
    {
        delete GS;
        GS = nullptr;
        API->ClearImageSourceClasses();
        sound_.reset();
    }

    void init()
    {
        feed_ = std::make_unique<FakeMirrorFeed>();
        g_feed = feed_.get();
        rig_ = std::make_unique<OverlayTest::SceneRig>();
        rig_->Add(QStringLiteral("Filler"), QStringLiteral("filler"));
        item_ = rig_->Add(QStringLiteral("Phonecast"), QString::fromWCharArray(PhonecastKeys::kDisplayName));
        QVERIFY(item_);
        item_->MoveToBottom();
        Singleton<DataStatis>::Instance(true)->SetUserData(PhonecastKeys::kStatStreaming, 0);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QWarningWidget*>(w))
                delete w; // an earlier case's warning still fading out
        }
    }

    void cleanup()
    {
        rig_.reset();
        item_ = nullptr;
        g_feed = nullptr;
        feed_.reset();
    }

    void startsTheReceiverAndShowsTheDefaultImage()
    {
        QCOMPARE(feed_->starts, 1); // state 0 at construction
        QVERIFY(Source()->Polling());
        Source()->Poll();
        QCOMPARE(Source()->GetSize(), Vect2(270, 480));
        QCOMPARE(ItemElement()->GetInt(L"cx"), 270);
        QCOMPARE(ItemElement()->GetInt(L"cy"), 480);
        QVERIFY(!Source()->CurrentTexture());
        GS->BeginFrame(0xFF000000);
        Source()->Render(Vect2(0, 0), Vect2(270, 480));
        GS->EndFrame();
        const QColor back(GS->GetCanvas().pixel(5, 5)); // the default image's dark blue (0x1E2430, as paletted)
        QVERIFY2(qAbs(back.red() - 0x1E) <= 3 && qAbs(back.green() - 0x24) <= 3 && qAbs(back.blue() - 0x30) <= 3,
            qPrintable(back.name()));
    }

    void pictureAheadOfTheAudioClockIsHeldNotFetchedAgain()
    {
        Stream();
        feed_->audio.push_back({100, feed_->Pcm(20)});
        feed_->video.push_back({200, FakeMirrorFeed::Picture(8, 8, kRed)});
        Source()->Poll();
        QCOMPARE(Source()->AudioClock(), 100u);
        QVERIFY(Source()->VideoHeld());
        QVERIFY(!Source()->CurrentTexture());
        QCOMPARE(feed_->videoFetches, 1);

        Source()->Poll(); // no new sound: the clock stays, the picture still waits
        QCOMPARE(feed_->videoFetches, 1);
        QVERIFY(!Source()->CurrentTexture());

        feed_->audio.push_back({250, feed_->Pcm(20)});
        feed_->video.push_back({260, FakeMirrorFeed::Picture(8, 8, kGreen)});
        Source()->Poll();
        QCOMPARE(Source()->AudioClock(), 250u);
        // The held packet was shown (not replaced by a fetch); the next one is ahead of the clock and held.
        QCOMPARE(TexturePixel(Source()), kRed);
        QCOMPARE(feed_->videoFetches, 2);
        QVERIFY(Source()->VideoHeld());
        QCOMPARE(Source()->PicturesShown(), quint64(1));
        QCOMPARE(Singleton<DataStatis>::Instance(true)->GetUserData(PhonecastKeys::kStatStreaming), 1);
    }

    void streamWithoutSoundShowsNoPicture()
    {
        feed_->state = 7; // pictures flow, the sound never starts (rate 0)
        for (int i = 0; i < 5; ++i)
            feed_->video.push_back({quint32(40 * i), FakeMirrorFeed::Picture(8, 8, kBlue)});
        for (int i = 0; i < 20; ++i)
            Source()->Poll();
        QVERIFY(!Source()->CurrentTexture());
        QCOMPARE(Source()->PicturesShown(), quint64(0));
        QCOMPARE(feed_->stops, 0); // waiting, not failing
        QVERIFY(!Source()->AudioOutput());
    }

    void payload_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<uint>("shown");   // colour expected on the texture, 0 = none
        QTest::addColumn<bool>("logged"); // a bad picture was reported
        const QByteArray red = FakeMirrorFeed::Picture(8, 8, kRed);
        const QByteArray green = FakeMirrorFeed::Picture(8, 8, kGreen);
        const QByteArray blue = FakeMirrorFeed::Picture(8, 8, kBlue);
        QTest::newRow("three pictures: only the last is uploaded") << red + green + blue << uint(kBlue) << false;
        QTest::newRow("truncated last picture: the complete one before it") << green + blue.left(100) << uint(kGreen)
                                                                            << true;
        QTest::newRow("header only") << blue.left(4) << 0u << true;
        QTest::newRow("short header") << blue.left(3) << 0u << true;
        QByteArray huge = blue;
        qToLittleEndian<quint32>(0xFFFFFFFFu, huge.data()); // 65535 x 65535 announced, 256 bytes there
        QTest::newRow("huge size announced: no allocation, nothing shown") << huge << 0u << true;
        QTest::newRow("zero-size picture") << QByteArray(4, '\0') + green << uint(kGreen) << true;
    }

    void payload()
    {
        QFETCH(QByteArray, payload);
        QFETCH(uint, shown);
        QFETCH(bool, logged);
        VelmarTest::ClearLog();
        Stream();
        feed_->audio.push_back({100, feed_->Pcm(20)});
        feed_->video.push_back({50, payload});
        Source()->Poll();
        QVERIFY(feed_->video.empty());
        QCOMPARE(TexturePixel(Source()), QRgb(shown));
        QCOMPARE(Source()->PicturesShown(), quint64(shown ? 1 : 0));
        QCOMPARE(OverlayTest::LogText().contains(QStringLiteral("实际读取出的画面数据不对")), logged);
    }

    // Several packets due at once (the main thread was busy): one upload, the newest picture; the
    // first one still ahead of the sound waits.
    void newestDuePictureIsShownOlderOnesSkipped()
    {
        Stream();
        feed_->audio.push_back({300, feed_->Pcm(20)});
        feed_->video.push_back({100, FakeMirrorFeed::Picture(4, 4, kRed)});
        feed_->video.push_back({200, FakeMirrorFeed::Picture(4, 4, kGreen)});
        feed_->video.push_back({300, FakeMirrorFeed::Picture(4, 4, kBlue)});
        feed_->video.push_back({400, FakeMirrorFeed::Picture(4, 4, kRed)});
        Source()->Poll();
        QCOMPARE(TexturePixel(Source()), kBlue);
        QCOMPARE(Source()->PicturesShown(), quint64(1));
        QVERIFY(Source()->VideoHeld());
        QVERIFY(feed_->video.empty());
    }

    void sizeChangeRecreatesTheTextureAndRewritesTheItemSize()
    {
        Stream();
        feed_->audio.push_back({1000, feed_->Pcm(20)});
        feed_->video.push_back({10, FakeMirrorFeed::Picture(16, 8, kRed)});
        QCOMPARE(rig_->scene->GetSceneItemIndex(item_), 1);
        Source()->Poll();
        QCOMPARE(Source()->CurrentTexture()->Width(), 16u);
        QCOMPARE(ItemElement()->GetInt(L"cx"), 16);
        QCOMPARE(ItemElement()->GetInt(L"cy"), 8);
        QCOMPARE(rig_->scene->GetSceneItemIndex(item_), 0); // lifted to the top
        QCOMPARE(item_->GetSize(), Vect2(16, 8));           // and re-read

        feed_->video.push_back({20, FakeMirrorFeed::Picture(16, 8, kGreen)});
        Source()->Poll();
        QCOMPARE(TexturePixel(Source()), kGreen);

        feed_->video.push_back({30, FakeMirrorFeed::Picture(32, 24, kBlue)});
        Source()->Poll();
        QCOMPARE(Source()->CurrentTexture()->Width(), 32u);
        QCOMPARE(Source()->CurrentTexture()->Height(), 24u);
        QCOMPARE(TexturePixel(Source()), kBlue);
        QCOMPARE(Source()->GetSize(), Vect2(32, 24));
        QCOMPARE(ItemElement()->GetInt(L"cx"), 32);
        QCOMPARE(ItemElement()->GetInt(L"cy"), 24);
    }

    void leavingTheStreamReturnsToTheDefaultImageOnce()
    {
        Stream();
        feed_->audio.push_back({100, feed_->Pcm(20)});
        feed_->video.push_back({50, FakeMirrorFeed::Picture(8, 8, kRed)});
        Source()->Poll();
        QVERIFY(Source()->CurrentTexture());
        QVERIFY(Source()->AudioOutput());
        feed_->state = 5; // the phone went away
        Source()->Poll();
        QVERIFY(!Source()->CurrentTexture());
        QVERIFY(!Source()->AudioOutput());
        QCOMPARE(Source()->AudioClock(), 0u);
        QCOMPARE(ItemElement()->GetInt(L"cx"), 270);
        ItemElement()->SetInt(L"cx", 1); // once: a second pass leaves the element alone
        Source()->Poll();
        QCOMPARE(ItemElement()->GetInt(L"cx"), 1);

        // The next phone starts with its own sound output and clock.
        Stream();
        feed_->audio.push_back({5, feed_->Pcm(20)});
        feed_->video.push_back({5, FakeMirrorFeed::Picture(8, 8, kGreen)});
        Source()->Poll();
        QVERIFY(Source()->AudioOutput());
        QCOMPARE(TexturePixel(Source()), kGreen);
    }

    void fetchErrors_data()
    {
        QTest::addColumn<bool>("audioFails");
        QTest::addColumn<QString>("warning");
        QTest::newRow("sound") << true << QStringLiteral("读取音频数据错误，请重新连接");
        QTest::newRow("pictures") << false << QStringLiteral("读取视频数据错误，请重新连接");
    }

    void fetchErrors()
    {
        QFETCH(bool, audioFails);
        QFETCH(QString, warning);
        Stream();
        feed_->failAudio = audioFails;
        feed_->failVideo = !audioFails;
        feed_->audio.push_back({100, feed_->Pcm(20)});
        Source()->Poll();
        QVERIFY(OverlayTest::WarningTexts().contains(warning));
        QCOMPARE(feed_->videoFetches, audioFails ? 0 : 1);
        QVERIFY(Source()->Polling()); // retried on the next pass
    }

    void unsupportedSoundFormatStopsTheReceiver()
    {
        Stream();
        feed_->sampleSize = 12;
        Source()->Poll();
        QCOMPARE(feed_->stops, 1);
        QVERIFY(!Source()->AudioOutput());
        QVERIFY(OverlayTest::WarningTexts().contains(QStringLiteral("系统不支持音频格式，投屏失败")));
    }

    void soundReachesTheNullSink()
    {
        Stream();
        for (int i = 0; i < 5; ++i)
            feed_->audio.push_back({quint32(100 + 40 * i), feed_->Pcm(40)});
        QTRY_VERIFY_WITH_TIMEOUT(feed_->audio.empty(), 5000); // the poll timer writes them all
        QCOMPARE(Source()->AudioBytesWritten(), qint64(5 * feed_->Pcm(40).size()));
        QCOMPARE(Source()->AudioBytesDropped(), qint64(0));
        QTRY_VERIFY_WITH_TIMEOUT(Source()->AudioBytesPlayed() > 0, 5000);
        QCOMPARE(Source()->AudioOutput()->error(), QAudio::NoError);
    }

    // A mirror stays live: sound that arrives faster than the output plays it (a main thread that
    // was busy, a phone that sent a burst) is not kept as a backlog that would delay the sound, and
    // the pictures waiting for it, for the rest of the cast. The output gets what it has room for,
    // the newest sound waits, the oldest of the rest is dropped and counted, and the clock (and so
    // the pictures) moves on at once.
    void soundBacklogIsDroppedNotKept()
    {
        VelmarTest::ClearLog();
        Stream();
        Source()->Poll(); // the output is opened
        QVERIFY(Source()->AudioOutput());
        const QByteArray packet = feed_->Pcm(20);
        const int packets = 100; // 2 s, far more than the output takes
        for (int i = 0; i < packets; ++i)
            feed_->audio.push_back({quint32(1000 + 20 * i), packet});
        const quint32 newest = quint32(1000 + 20 * (packets - 1));
        // A picture stamped like sound in the middle of the burst.
        feed_->video.push_back({1500, FakeMirrorFeed::Picture(4, 4, kGreen)});
        Source()->Poll();

        QVERIFY(feed_->audio.empty());
        const qint64 total = qint64(packets) * packet.size();
        const qint64 bytesPerMs = 48 * 2 * 2;
        QCOMPARE(Source()->AudioBytesWritten() + Source()->AudioBytesDropped() + Source()->AudioBytesWaiting(), total);
        QVERIFY2(Source()->AudioBytesWaiting() <= 80 * bytesPerMs, qPrintable(QString::number(Source()->AudioBytesWaiting())));
        QVERIFY2(Source()->AudioBytesDropped() >= 1000 * bytesPerMs, qPrintable(QString::number(Source()->AudioBytesDropped())));
        QVERIFY(Source()->AudioClock() >= 1500u && Source()->AudioClock() < newest);
        QCOMPARE(TexturePixel(Source()), kGreen); // not held back by sound that will never play
        QVERIFY(OverlayTest::LogText().contains(QStringLiteral("late sound dropped")));

        // The newest sound is played, not dropped: once the output has room it is written.
        QTRY_COMPARE_WITH_TIMEOUT(Source()->AudioClock(), newest, 5000);
        QCOMPARE(Source()->AudioBytesWaiting(), qint64(0));
    }

    void soundGoesToTheHostSinkInsteadOfADevice()
    {
        RecordingSink sink;
        API->SetAudioSink(Source(), &sink);
        Stream();
        QByteArray expected;
        for (int i = 0; i < 10; ++i) {
            feed_->audio.push_back({quint32(100 + 40 * i), feed_->Pcm(40)});
            expected += feed_->Pcm(40);
        }
        // A picture stamped after the last sound: shown once all of it went to the sink.
        feed_->video.push_back({quint32(460), FakeMirrorFeed::Picture(4, 2, kGreen)});
        QTRY_VERIFY_WITH_TIMEOUT(feed_->audio.empty() && TexturePixel(Source()) == kGreen, 5000);
        QVERIFY(!Source()->AudioOutput()); // no sound device was opened
        QCOMPARE(sink.format.sample_rate, 48000);
        QCOMPARE(sink.format.channels, 2);
        QVERIFY(sink.format.sample_type == PcmSampleType::kInt16);
        QCOMPARE(sink.bytes, expected);
        QCOMPARE(Source()->AudioClock(), quint32(460));
        API->SetAudioSink(Source(), nullptr);
    }

    void receiverThreadEndHandsTheItemBackToTheScene()
    {
        Stream();
        feed_->audio.push_back({100, feed_->Pcm(20)});
        feed_->video.push_back({50, FakeMirrorFeed::Picture(8, 8, kRed)});
        Source()->Poll();
        Phonecast* before = Source();
        feed_->Stop(); // ThreadStop
        QVERIFY(!before->Polling());
        QVERIFY(!before->AudioOutput());
        QCOMPARE(rig_->scene->PendingReinits(), 1u);
        rig_->scene->Preprocess(); // the host's next frame
        QCOMPARE(rig_->scene->PendingReinits(), 0u);
        QVERIFY(Source() != before || !Source()->CurrentTexture());
        QVERIFY(!Source()->CurrentTexture());
        QVERIFY(Source()->Polling());
        QCOMPARE(feed_->starts, 2); // the fresh source found the receiver stopped and started it
    }

    // The user names the item in the host (or in OBS): the source finds its item by what it is.
    void renamedItemIsStillHandedBack()
    {
        rig_.reset(); // the old scene leaves the API first
        rig_ = std::make_unique<OverlayTest::SceneRig>();
        item_ = rig_->Add(QStringLiteral("Phonecast"), QStringLiteral("我的手机"));
        QVERIFY(item_);
        Stream();
        Source()->Poll();
        feed_->Stop(); // ThreadStop
        QCOMPARE(rig_->scene->PendingReinits(), 1u);
    }

    // The receiver's port is taken: its thread ends before the source's first poll. The default
    // image must still be shown, and the source must not make itself anew (which would start the
    // receiver again, fail again, and so on every frame).
    void receiverThatCannotListenLeavesTheDefaultImage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("named as the class") << QString::fromWCharArray(PhonecastKeys::kDisplayName);
        QTest::newRow("renamed") << QStringLiteral("我的手机");
    }
    void receiverThatCannotListenLeavesTheDefaultImage()
    {
        QFETCH(QString, name);
        rig_.reset();
        feed_ = std::make_unique<FakeMirrorFeed>();
        feed_->failStart = true;
        g_feed = feed_.get();
        rig_ = std::make_unique<OverlayTest::SceneRig>();
        item_ = rig_->Add(QStringLiteral("Phonecast"), name);
        QVERIFY(item_);
        Phonecast* source = Source();
        QCoreApplication::sendPostedEvents(); // ThreadStop, ahead of the poll timer
        QCOMPARE(rig_->scene->PendingReinits(), 0u);
        rig_->scene->Preprocess();
        QCOMPARE(Source(), source);
        QVERIFY(source->Polling());
        source->Poll();
        QCOMPARE(source->GetSize(), Vect2(270, 480));
        QCOMPARE(ItemElement()->GetInt(L"cx"), 270);
        QCOMPARE(feed_->starts, 1);
    }

    void endOfSceneStopsAStreamingReceiver_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("stops");
        QTest::newRow("casting") << 7 << 1;
        QTest::newRow("connected") << 6 << 1;
        QTest::newRow("listening") << 5 << 0;
    }

    void endOfSceneStopsAStreamingReceiver()
    {
        QFETCH(int, state);
        QFETCH(int, stops);
        feed_->state = state;
        Source()->VelmarEndScene(false);
        QVERIFY(Source()->Polling());
        Source()->VelmarEndScene(true);
        QVERIFY(!Source()->Polling());
        QCOMPARE(feed_->stops, stops);
    }

    // The sound server went away (and came back) between two casts: the next phone's sound output
    // cannot be opened, yet its pictures are shown, paced by its sound's timestamps, and the sound
    // nobody can hear is counted as dropped. The receiver must not be left full and unread.
    // Last of the cases: the sound backend needs a while to follow the new server.
    void nextCastAfterTheSoundServerWentAwayShowsItsPictures()
    {
        Stream();
        feed_->audio.push_back({100, feed_->Pcm(20)});
        feed_->video.push_back({50, FakeMirrorFeed::Picture(8, 8, kRed)});
        Source()->Poll();
        QCOMPARE(TexturePixel(Source()), kRed);
        feed_->state = 5; // the first phone's push ended
        Source()->Poll();

        sound_.reset();
        sound_ = std::make_unique<VelmarTest::PrivatePulseAudio>();
        QVERIFY2(sound_->IsRunning(), qPrintable(sound_->Error()));
        sound_->ExportToEnvironment();

        const qint64 before = Source()->AudioBytesWritten() + Source()->AudioBytesDropped();
        Stream();
        feed_->audio.push_back({5, feed_->Pcm(20)});
        feed_->video.push_back({5, FakeMirrorFeed::Picture(8, 8, kGreen)});
        feed_->audio.push_back({25, feed_->Pcm(20)});
        QTRY_VERIFY_WITH_TIMEOUT(feed_->audio.empty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(TexturePixel(Source()), kGreen, 5000);
        QCOMPARE(Source()->AudioClock(), 25u);
        // Unheard sound is dropped; were the output open again already, it is written.
        QCOMPARE(Source()->AudioBytesWritten() + Source()->AudioBytesDropped() - before,
                 qint64(2 * feed_->Pcm(20).size()));
    }
};

QTEST_MAIN(tst_PhonecastSource)
#include "tst_phonecastsource.moc"
