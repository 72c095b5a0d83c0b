// The demo backdrop's badge tells the show's real state: red "● LIVE" only while the push is on
// air, never while signing in or connecting, nor after the show ended; and the live session's
// states map onto it that way.
#include "DemoBackdrop.h"
#include "GraphicsSystem.h"
#include "LiveDemo.h"

#include <QtTest>

Q_DECLARE_METATYPE(DemoBackdrop::Show)
Q_DECLARE_METATYPE(LiveSession::State)

namespace {

/// Pixels in the badge's place that are its live red, on a 1280x720 canvas with a backdrop made
/// for it (before the show, as the demo makes it) and, unless null, then told `show`.
int LiveRedInBadge(const DemoBackdrop::Show* show)
{
    GraphicsSystem gs(1280, 720);
    GS = &gs;
    {
        DemoBackdrop backdrop;
        if (show)
            backdrop.SetShow(*show);
        gs.BeginFrame(0xFF000000);
        backdrop.Render(Vect2(0, 0), Vect2(1280, 720));
        gs.EndFrame();
    }
    GS = nullptr;
    const QImage canvas = gs.GetCanvas().convertToFormat(QImage::Format_RGB32);
    const QRect badge(32, 28, 78, 32);
    int red = 0;
    for (int y = badge.top(); y <= badge.bottom(); ++y) {
        for (int x = badge.left(); x <= badge.right(); ++x) {
            const QRgb p = canvas.pixel(x, y);
            red += qAbs(qRed(p) - 0xe5) <= 6 && qAbs(qGreen(p) - 0x39) <= 6 && qAbs(qBlue(p) - 0x35) <= 6 ? 1 : 0;
        }
    }
    return red;
}

} // namespace

class TestDemoBackdrop : public QObject {
    Q_OBJECT
private slots:
    void badgeIsRedOnlyOnAir_data()
    {
        QTest::addColumn<DemoBackdrop::Show>("show");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        QTest::newRow("signing in, connecting") << DemoBackdrop::Show::Preparing << QStringLiteral("准备中") << false;
        QTest::newRow("on air") << DemoBackdrop::Show::Live << QStringLiteral("● LIVE") << true;
        QTest::newRow("reconnecting") << DemoBackdrop::Show::Reconnecting << QStringLiteral("重连中") << false;
        QTest::newRow("show ended") << DemoBackdrop::Show::Ended << QStringLiteral("已下播") << false;
    }

    void badgeIsRedOnlyOnAir()
    {
        QFETCH(DemoBackdrop::Show, show);
        QFETCH(QString, text);
        QFETCH(bool, red);
        QCOMPARE(DemoBackdrop::BadgeText(show), text);
        DemoBackdrop backdrop;
        backdrop.SetShow(show);
        QCOMPARE(backdrop.GetShow(), show);
        const int pixels = LiveRedInBadge(&show);
        // The pill is 78x32: on air most of it is red, otherwise none.
        QVERIFY2(red ? pixels > 1000 : pixels == 0, qPrintable(QString::number(pixels)));
    }

    void aNewBackdropIsNotLive()
    {
        // The scene is built before the streamer has signed in.
        DemoBackdrop backdrop;
        QCOMPARE(backdrop.GetShow(), DemoBackdrop::Show::Preparing);
        QCOMPARE(LiveRedInBadge(nullptr), 0);
    }

    void sessionStatesOnTheBadge_data()
    {
        QTest::addColumn<LiveSession::State>("state");
        QTest::addColumn<bool>("beenOnAir");
        QTest::addColumn<DemoBackdrop::Show>("expected");
        using S = LiveSession::State;
        using B = DemoBackdrop::Show;
        QTest::newRow("asking for the push address") << S::Starting << false << B::Preparing;
        QTest::newRow("first connection") << S::Connecting << false << B::Preparing;
        QTest::newRow("on air") << S::OnAir << true << B::Live;
        QTest::newRow("dropped, waiting to reconnect") << S::Reconnecting << true << B::Reconnecting;
        QTest::newRow("connecting again") << S::Connecting << true << B::Reconnecting;
        QTest::newRow("stopping") << S::Stopping << true << B::Ended;
        QTest::newRow("stopped") << S::Idle << true << B::Ended;
        QTest::newRow("idle, never on air") << S::Idle << false << B::Preparing;
    }

    void sessionStatesOnTheBadge()
    {
        QFETCH(LiveSession::State, state);
        QFETCH(bool, beenOnAir);
        QFETCH(DemoBackdrop::Show, expected);
        QCOMPARE(LiveDemo::BadgeFor(state, beenOnAir), expected);
    }
};

QTEST_MAIN(TestDemoBackdrop)
#include "tst_demobackdrop.moc"
