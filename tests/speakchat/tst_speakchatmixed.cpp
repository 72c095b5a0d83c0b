// The chat reader in a host that mixes its sound itself (an AudioSink installed for the source, as
// the OBS module does): every sentence reaches the sink, and nothing of the reader connects to the
// sound server, not its sound effects and not the speech engine setting itself up. A private
// PulseAudio server reports every client that connects.
#include "PrivateServer.h"
#include "SoundServerWatch.h"
#include "SpeakchatTestSupport.h"

#include "AudioSink.h"

#include <QtTest>

using namespace SpeakchatTest;

namespace {

/// What the reader handed to the host's mix.
struct CountingSink : AudioSink {
    void WriteAudio(const PcmFormat& format, const void* data, size_t frames) override
    {
        if (data && format.IsValid())
            this->frames += qint64(frames);
    }
    qint64 frames = 0;
};

} // namespace

class TestSpeakchatMixed : public QObject {
    Q_OBJECT
    std::unique_ptr<VelmarTest::PrivatePulseAudio> sound_;

private slots:
    void initTestCase()
    {
        // Before anything could look for a sound server.
        sound_ = std::make_unique<VelmarTest::PrivatePulseAudio>();
        QVERIFY2(sound_->IsRunning(), qPrintable(sound_->Error()));
        sound_->ExportToEnvironment();
        InitEnvironment();
    }

    void sentencesGoToTheSinkAndNoSoundServerIsOpened()
    {
        QString error;
        Plugin* plugin = LoadSpeakchat(&error);
        QVERIFY2(plugin, qPrintable(error));
        ChatRig chat;
        QVERIFY(chat.Start());
        QObject* monitor = Monitor(plugin);
        QSignalSpy played(monitor, SIGNAL(PlaybackFinished(QString)));
        SoundServerWatch watch;
        QVERIFY2(watch.Start(&error), qPrintable(error));
        CountingSink sink;
        {
            Source s(plugin);
            QVERIFY(s.source);
            API->SetAudioSink(s.source, &sink);
            // Two sentences: the speech engine's set-up, and a second sound effect would come now.
            QVERIFY(chat.ChatMany({QStringLiteral("第一句"), QStringLiteral("第二句")}));
            QVERIFY(VelmarTest::WaitForCount(played, 2, 30000));
            API->SetAudioSink(s.source, nullptr);
        }
        QVERIFY(sink.frames > 16000); // a second of speech at 16 kHz, in two sentences
        QVERIFY2(watch.Mark(), qPrintable(watch.Events()));
        QVERIFY2(watch.ClientsSinceLastMark() == 0, qPrintable(watch.Events()));
        plugin->Unload();
    }
};

QTEST_MAIN(TestSpeakchatMixed)
#include "tst_speakchatmixed.moc"
