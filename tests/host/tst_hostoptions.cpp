/*
 * Checks how HostOptions::Parse turns a command line into fields: the defaults, --version cutting
 * the parse short, numbers and sizes, repeated --add values, the live-streaming switches and the
 * speed-test switch. Each case builds a fresh HostOptions, puts the program name first as argv
 * does, and compares Parse's result with the expected one. Any refused line must also leave a
 * non-empty error text. The data-driven slots read their expected values only after a successful
 * parse, since refused rows carry no meaningful values there.
 */
#include "HostOptions.h"

#include <QtTest>

class TestHostOptions : public QObject {
    Q_OBJECT
private slots:
    void defaults()
    {
        HostOptions o;
        QString error;
        // A list holding only the program's own name must parse and leave every field at its
        // default.
        QVERIFY(o.Parse({QStringLiteral("velmar_host")}, &error));
        QCOMPARE(o.fps, 30);
        QCOMPARE(o.canvasSize, QSize(1920, 1080));
        // Empty: the user's own, below the user's folders, never the folder the host was started in.
        QVERIFY(o.sceneFile.isEmpty());
        QVERIFY(o.snapshotDir.isEmpty());
        QVERIFY(o.workDir.isEmpty());
        QVERIFY(!o.headless);
        QVERIFY(o.pluginDir.isEmpty());
        QVERIFY(!o.showVersion);
    }

    void versionStopsTheParsing()
    {
        HostOptions o;
        QString error;
        // A bad option after --version does not matter: the program only says its version.
        QVERIFY(o.Parse({QStringLiteral("velmar_host"), QStringLiteral("--version"), QStringLiteral("--fps"),
                         QStringLiteral("0")},
                        &error));
        // The version request wins and the error stays empty, although "--fps 0" alone is refused,
        // as the "fps zero" row shows.
        QVERIFY(o.showVersion);
        QVERIFY(error.isEmpty());
    }

    void parsing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("adds");
        // Options a row leaves out keep their defaults: the 1920x1080 canvas here, and 30 fps in
        // the next row.
        QTest::newRow("headless run") << QStringList{"--headless", "--frames", "5", "--fps", "60"} << true << 60
                                      << QSize(1920, 1080) << QStringList{};
        // --add may repeat, and the classes are kept in the order given; "X" is accepted, so Parse
        // does not check class names.
        QTest::newRow("size and two sources") << QStringList{"--size", "1280x720", "--add", "Pollmark", "--add", "X"}
                                              << true << 30 << QSize(1280, 720) << QStringList{"Pollmark", "X"};
        // Refused rows: an fps of zero or text, a size without "x" and a height, a zero frame
        // count, and any option the host does not know.
        QTest::newRow("fps zero") << QStringList{"--fps", "0"} << false << 0 << QSize() << QStringList{};
        QTest::newRow("fps text") << QStringList{"--fps", "fast"} << false << 0 << QSize() << QStringList{};
        QTest::newRow("size without height") << QStringList{"--size", "1920"} << false << 0 << QSize() << QStringList{};
        QTest::newRow("no frames") << QStringList{"--frames", "0"} << false << 0 << QSize() << QStringList{};
        QTest::newRow("unknown option") << QStringList{"--fast"} << false << 0 << QSize() << QStringList{};
        // The demo is a program of its own (velmar_demo); its options are not the host's.
        QTest::newRow("the demo's switch") << QStringList{"--demo"} << false << 0 << QSize() << QStringList{};
        QTest::newRow("a demo option") << QStringList{"--vote-question", "?"} << false << 0 << QSize() << QStringList{};
    }
    void parsing()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        HostOptions o;
        QString error;
        args.prepend(QStringLiteral("velmar_host"));
        QCOMPARE(o.Parse(args, &error), ok);
        // On refused rows fps, size and adds hold nothing to compare, so they are fetched only
        // after success.
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QFETCH(int, fps);
        QFETCH(QSize, size);
        QFETCH(QStringList, adds);
        QCOMPARE(o.fps, fps);
        QCOMPARE(o.canvasSize, size);
        QCOMPARE(o.addClasses, adds);
    }

    void liveOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("goLive");
        QTest::addColumn<QString>("route");
        // An empty route with --go-live is the row named for the setting's route; --route alone
        // does not set goLive.
        QTest::newRow("not asked") << QStringList{} << true << false << "";
        QTest::newRow("go live, the setting's route") << QStringList{"--go-live"} << true << true << "";
        QTest::newRow("accelerated") << QStringList{"--go-live", "--route", "accel"} << true << true << "accel";
        // The route is trimmed and lower-cased: " Direct " becomes "direct".
        QTest::newRow("case and blanks") << QStringList{"--route", " Direct "} << true << false << "direct";
        // An unknown route value and a missing value are both errors.
        QTest::newRow("unknown route") << QStringList{"--route", "satellite"} << false << false << "";
        QTest::newRow("route without value") << QStringList{"--route"} << false << false << "";
    }
    void liveOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        HostOptions o;
        QString error;
        args.prepend(QStringLiteral("velmar_host"));
        QCOMPARE(o.Parse(args, &error), ok);
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QFETCH(bool, goLive);
        QFETCH(QString, route);
        QCOMPARE(o.goLive, goLive);
        QCOMPARE(o.route, route);
    }

    void speedTestSwitch()
    {
        // The network check without a window: parsed (main then sets up no window for it).
        HostOptions o;
        QString error;
        QVERIFY(o.Parse({QStringLiteral("velmar_host"), QStringLiteral("--speed-test")}, &error));
        QVERIFY(o.speedTest);
        // Parse runs a second time on the same object and must succeed; the flag's default is
        // checked on a fresh HostOptions, so whether a second Parse clears speedTest is not
        // asserted.
        QVERIFY(o.Parse({QStringLiteral("velmar_host")}, &error));
        QVERIFY(!HostOptions().speedTest);
    }
};

QTEST_GUILESS_MAIN(TestHostOptions)
#include "tst_hostoptions.moc"
