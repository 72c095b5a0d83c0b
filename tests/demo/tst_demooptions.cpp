// The demo program's command line: the host's shared options beside the demo's own, and the
// defaults the demo gives the host (its canvas, settings folder and scene file in the output).
#include "DemoOptions.h"
#include "HostOptions.h"

#include <QtTest>

class TestDemoOptions : public QObject {
    Q_OBJECT
private slots:
    void defaults()
    {
        HostOptions host;
        DemoOptions demo;
        QString error;
        // Parsing just the program name must succeed and fill the host options with the demo's
        // defaults.
        QVERIFY2(demo.Parse({QStringLiteral("velmar_demo")}, host, &error), qPrintable(error));
        QCOMPARE(host.canvasSize, QSize(1280, 720));
        // Settings folder and scene file sit in the default output folder demo-out.
        QCOMPARE(host.configDir, QStringLiteral("demo-out/config"));
        QCOMPARE(host.sceneFile, QStringLiteral("demo-out/scene.json"));
        QCOMPARE(host.fps, 30);
        // With no --duration, EffectiveDuration gives 75 when passed true and 0 when passed false.
        QCOMPARE(demo.EffectiveDuration(true), 75);
        QCOMPARE(demo.EffectiveDuration(false), 0);
        // Without --vote-answers there are four answers and no ban words.
        QCOMPARE(demo.voteAnswers.size(), 4);
        QVERIFY(demo.banWords.isEmpty());
    }

    void parsing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QString>("configDir");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QStringList>("answers");
        // The first row gives no --vote-answers, so these four are the defaults.
        const QStringList four{"无极剑圣", "疾风剑豪", "寒冰射手", "暗夜猎手"};
        // Host options (--fps, --size) and the demo's own mix in one command line; --out o moves
        // the settings folder to o/config.
        QTest::newRow("host options beside the demo's")
            << QStringList{"--fps", "60", "--size", "1920x1080", "--headless", "--out", "o", "--duration", "5"} << true
            << QSize(1920, 1080) << "o/config" << 5 << four;
        // An explicit --config-dir beats the one derived from --out; -1 is what durationSeconds
        // holds when --duration is absent.
        QTest::newRow("a settings folder given wins")
            << QStringList{"--config-dir", "cfg", "--out", "o"} << true << QSize(1280, 720) << "cfg" << -1 << four;
        // Answers are split on ';' and trimmed, and the empty piece after the last ';' is dropped,
        // leaving two.
        QTest::newRow("two answers, spaces trimmed")
            << QStringList{"--vote-answers", " 是 ; 否 ;"} << true << QSize(1280, 720) << "demo-out/config" << -1
            << QStringList{"是", "否"};
        // One answer and five both fail, so two to four are accepted; columns after ok are not
        // read for failing rows.
        QTest::newRow("one answer") << QStringList{"--vote-answers", "只有一个"} << false << QSize() << "" << 0
                                    << QStringList{};
        QTest::newRow("five answers") << QStringList{"--vote-answers", "1;2;3;4;5"} << false << QSize() << "" << 0
                                      << QStringList{};
        QTest::newRow("negative duration")
            << QStringList{"--duration", "-1"} << false << QSize() << "" << 0 << QStringList{};
        // A bad value in a shared option also fails the demo's parse.
        QTest::newRow("a bad shared option")
            << QStringList{"--fps", "0"} << false << QSize() << "" << 0 << QStringList{};
        // --frames belongs to velmar_host alone and is refused here.
        QTest::newRow("velmar_host's own option")
            << QStringList{"--frames", "5"} << false << QSize() << "" << 0 << QStringList{};
    }
    void parsing()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        HostOptions host;
        DemoOptions demo;
        QString error;
        args.prepend(QStringLiteral("velmar_demo"));
        QCOMPARE(demo.Parse(args, host, &error), ok);
        // A failing parse must at least explain itself in error.
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QFETCH(QSize, canvas);
        QFETCH(QString, configDir);
        QFETCH(int, duration);
        QFETCH(QStringList, answers);
        QCOMPARE(host.canvasSize, canvas);
        QCOMPARE(host.configDir, configDir);
        QCOMPARE(demo.durationSeconds, duration);
        QCOMPARE(demo.voteAnswers, answers);
    }

    void soakOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("kills");
        QTest::addColumn<int>("sampleSeconds");
        // The default headless run lasts 75 s, which gives no chat crashes; samples default to
        // every 10 s.
        QTest::newRow("the default run: no crash") << QStringList{"--headless"} << true << 0 << 10;
        // 600 s gives two crashes, while 299 s and 0 (until closed) give none.
        QTest::newRow("a soak-length run crashes the chat twice")
            << QStringList{"--headless", "--duration", "600"} << true << 2 << 10;
        QTest::newRow("just under five minutes: none") << QStringList{"--duration", "299"} << true << 0 << 10;
        QTest::newRow("until closed: none") << QStringList{"--duration", "0"} << true << 0 << 10;
        // An explicit --chat-kills overrides the count the duration would give, both up and down.
        QTest::newRow("asked for in a short run")
            << QStringList{"--duration", "30", "--chat-kills", "3", "--sample-seconds", "2"} << true << 3 << 2;
        QTest::newRow("none asked for in a long run")
            << QStringList{"--duration", "600", "--chat-kills", "0"} << true << 0 << 10;
        // The check below requires the error to name the option that was refused.
        QTest::newRow("negative crashes") << QStringList{"--chat-kills", "-1"} << false << 0 << 0;
        QTest::newRow("crashes not a number") << QStringList{"--chat-kills", "two"} << false << 0 << 0;
        QTest::newRow("samples every 0 s") << QStringList{"--sample-seconds", "0"} << false << 0 << 0;
        QTest::newRow("samples not a number") << QStringList{"--sample-seconds", "5s"} << false << 0 << 0;
    }
    void soakOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        HostOptions host;
        DemoOptions demo;
        QString error;
        args.prepend(QStringLiteral("velmar_demo"));
        QCOMPARE(demo.Parse(args, host, &error), ok);
        if (!ok) {
            QVERIFY(error.contains(QLatin1String("--chat-kills")) || error.contains(QLatin1String("--sample-seconds")));
            return;
        }
        QFETCH(int, kills);
        QFETCH(int, sampleSeconds);
        // The chat-kill count is worked out from the effective duration with true passed, also for
        // rows without --headless.
        QCOMPARE(demo.EffectiveChatKills(demo.EffectiveDuration(true)), kills);
        QCOMPARE(demo.sampleSeconds, sampleSeconds);
    }

    void helpListsBothKinds()
    {
        HostOptions host;
        DemoOptions demo;
        QString error;
        // --help makes Parse fail with the usage text in error: it lists the demo's options, the
        // shared host options and the default canvas, but not velmar_host's --snapshot-every.
        QVERIFY(!demo.Parse({QStringLiteral("velmar_demo"), QStringLiteral("--help")}, host, &error));
        QVERIFY(error.startsWith(QLatin1String("Usage")));
        QVERIFY(error.contains(QLatin1String("--vote-question")));
        QVERIFY(error.contains(QLatin1String("--platform-file")));
        QVERIFY(error.contains(QLatin1String("default 1280x720")));
        QVERIFY(!error.contains(QLatin1String("--snapshot-every")));
    }
};

QTEST_GUILESS_MAIN(TestDemoOptions)
#include "tst_demooptions.moc"
