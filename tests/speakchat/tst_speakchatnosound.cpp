// The chat reader on a machine without any sound server: sentences are still synthesised into
// WAV files, the failure to play is logged once, and the reader goes on with the next sentence.
#include "SpeakchatTestSupport.h"

#include <QtTest>

using namespace SpeakchatTest;

class TestSpeakchatNoSound : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // No server answers here, and the sound library may not start one.
        qputenv("PULSE_SERVER", QByteArray("unix:/nonexistent/velmar-no-sound"));
        qputenv("PULSE_CLIENTCONFIG", QByteArray("/dev/null"));
        InitEnvironment();
    }

    void sentencesAreSynthesisedAndTheMissingDeviceLogged()
    {
        QString error;
        Plugin* plugin = LoadSpeakchat(&error);
        QVERIFY2(plugin, qPrintable(error));
        ChatRig chat;
        QVERIFY(chat.Start());
        QObject* monitor = Monitor(plugin);
        QSignalSpy synthesised(monitor, SIGNAL(SentenceSynthesised(QString, QString, qint64)));
        QSignalSpy failed(monitor, SIGNAL(PlaybackFailed(QString)));
        WavCatcher catcher(monitor);
        {
            Source s(plugin);
            QVERIFY(chat.ChatMany({QStringLiteral("没有声卡"), QStringLiteral("也要合成")}));
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 20000);
            QCOMPARE(synthesised.count(), 2);
            QTRY_COMPARE(catcher.wavs.size(), 2);
            QVERIFY(catcher.wavs.last().Rms() > 500.0);
            // Not played, and still not left behind.
            QTRY_VERIFY(!QFile::exists(catcher.paths.first()));
        }
        QCOMPARE(LogText().count(QStringLiteral("no sound device played")), 1);
        plugin->Unload();
    }
};

QTEST_MAIN(TestSpeakchatNoSound)
#include "tst_speakchatnosound.moc"
