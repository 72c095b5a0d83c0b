// The speech library synthesises for its caller only: speaking a sentence, the first one included
// (which sets espeak-ng up), opens no connection to the sound server, not even one that is gone at
// once. A private PulseAudio server reports every client that connects.
#include "msc.h"
#include "PrivateServer.h"
#include "SoundServerWatch.h"

#include <QTextCodec>
#include <QtTest>

class TestMscSoundServer : public QObject {
    Q_OBJECT
private slots:
    void synthesisLeavesTheSoundServerAlone()
    {
        VelmarTest::PrivatePulseAudio sound;
        QVERIFY2(sound.IsRunning(), qPrintable(sound.Error()));
        sound.ExportToEnvironment();
        SpeakchatTest::SoundServerWatch watch;
        QString error;
        QVERIFY2(watch.Start(&error), qPrintable(error));

        QCOMPARE(MSPLogin(nullptr, nullptr, "appid = 5a1b2c3d, work_dir = ."), MSC_SUCCESS);
        int ret = -1;
        const char* session =
            QTTSSessionBegin("voice_name = xiaoyan, text_encoding = gb2312, sample_rate = 16000", &ret);
        QCOMPARE(ret, MSC_SUCCESS);
        const QByteArray text = QTextCodec::codecForName("GBK")->fromUnicode(QStringLiteral("第一句话"));
        QCOMPARE(QTTSTextPut(session, text.constData(), unsigned(text.size()), nullptr), MSC_SUCCESS);
        unsigned bytes = 0;
        int status = 0;
        QVERIFY(QTTSAudioGet(session, &bytes, &status, &ret));
        QVERIFY(bytes > 16000); // half a second of speech at least
        QCOMPARE(QTTSSessionEnd(session, "Normal"), MSC_SUCCESS);
        QCOMPARE(MSPLogout(), MSC_SUCCESS);

        QVERIFY2(watch.Mark(), qPrintable(watch.Events()));
        QVERIFY2(watch.ClientsSinceLastMark() == 0, qPrintable(watch.Events()));
    }
};

QTEST_GUILESS_MAIN(TestMscSoundServer)
#include "tst_mscsoundserver.moc"
