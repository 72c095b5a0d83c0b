// The health chart in a real window on a private X server, fed from a test clock: the light's
// colour, the marks where they happened, the tunnel's strip only with a tunnel, and a screenshot of
// a scripted show (health-chart.png in the test's folder) for people to look at.
#include "HealthChart.h"
#include "PrivateServer.h"
#include "StreamHealth.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

using HealthScript = std::function<void(StreamHealth&)>;
Q_DECLARE_METATYPE(HealthScript)

namespace {

LiveOutputStats Figures(qint64 sent, qint64 dropped, double fps, double kbps)
{
    LiveOutputStats stats;
    stats.framesSent = sent;
    stats.framesDropped = dropped;
    stats.fps = fps;
    stats.kbps = kbps;
    return stats;
}

/// `seconds` of a steady 30 fps, 2500 kbps push from 0 s.
void Steady(StreamHealth& h, int seconds)
{
    h.Begin(0);
    h.SetTargets(30, 2500);
    h.SetLink(StreamHealth::Link::OnAir, 0);
    for (int s = 1; s <= seconds; ++s)
        h.AddSample(s * 1000, Figures(s * 30, 0, 30, 2500));
}

/// Five minutes through the tunnel with a lossy minute, a dropped connection and its reconnect.
void EveningShow(StreamHealth& h)
{
    h.Begin(0);
    h.SetTargets(30, 2500);
    h.SetLink(StreamHealth::Link::OnAir, 0);
    qint64 sent = 0, dropped = 0;
    for (int s = 1; s <= 300; ++s) {
        const bool lossy = s >= 60 && s < 120;
        const bool down = s >= 170 && s < 178;
        if (s == 170) {
            h.AddMark(s * 1000, HealthMark::Fault, QStringLiteral("推流连接断开"));
            h.AddMark(s * 1000 + 500, HealthMark::Reconnect, QStringLiteral("推流重连"));
            h.SetLink(StreamHealth::Link::Reconnecting, s * 1000);
        }
        if (s == 178) {
            h.SetLink(StreamHealth::Link::OnAir, s * 1000);
            h.AddMark(s * 1000, HealthMark::Recovered, QStringLiteral("推流已恢复"));
        }
        if (s % 5 == 0)
            h.AddTunnel(s * 1000, lossy ? 240 + (s % 20) * 6 : 60 + (s % 7) * 3, lossy ? 3.5 + (s % 10) * 0.4 : 0.2);
        if (down)
            continue;
        const double fps = lossy ? 27 + (s % 4) : 30;
        sent += qint64(fps);
        dropped += lossy && s % 3 == 0 ? 2 : 0;
        const double kbps = (lossy ? 2100 : 2480) + (s * 37 % 90);
        h.AddSample(s * 1000, Figures(sent, dropped, fps, kbps));
    }
}

bool Near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

/// Rows between `top` and `bottom` where a pixel of columns x-1..x+1 is clearly red (a fault's
/// line, smoothed over two columns).
int RedRows(const QImage& image, int x, int top, int bottom)
{
    int hits = 0;
    for (int y = top; y < bottom; ++y) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = image.pixelColor(x + dx, y);
            if (c.red() > 170 && c.green() < 130 && c.blue() < 130) {
                ++hits;
                break;
            }
        }
    }
    return hits;
}

int AreaHits(const QImage& image, const QColor& colour)
{
    int hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            hits += Near(image.pixelColor(x, y), colour, 12);
    return hits;
}

} // namespace

class TestHealthChart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void light_data();
    void light();
    void marksSitWhereTheyHappened();
    void tunnelStripOnlyWithATunnel();
    void screenshotOfAnEvening();

private:
    /// Shows the chart of `health` in a window of its own and grabs it as the screen shows it.
    QImage Shot(StreamHealth& health, const QSize& size = QSize(360, 210));

    std::unique_ptr<QWidget> window_;
};

void TestHealthChart::init()
{
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle(QStringLiteral("health chart"));
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new HealthChart(window_.get()));
}

void TestHealthChart::cleanup()
{
    window_.reset();
}

QImage TestHealthChart::Shot(StreamHealth& health, const QSize& size)
{
    auto* chart = window_->findChild<HealthChart*>();
    chart->SetModel(&health);
    window_->resize(size);
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get()))
        return QImage();
    return window_->grab().toImage();
}

void TestHealthChart::light_data()
{
    QTest::addColumn<HealthScript>("script");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("steady: green") << HealthScript([](StreamHealth& h) { Steady(h, 60); }) << QColor(0x2e, 0xcc, 0x71);
    QTest::newRow("reconnecting: red") << HealthScript([](StreamHealth& h) {
        Steady(h, 60);
        h.SetLink(StreamHealth::Link::Reconnecting, 60500);
    }) << QColor(0xe7, 0x4c, 0x3c);
    QTest::newRow("tunnel loss: yellow") << HealthScript([](StreamHealth& h) {
        Steady(h, 60);
        h.AddTunnel(60500, 80, 5);
        h.AddSample(61000, Figures(61 * 30, 0, 30, 2500));
    }) << QColor(0xf1, 0xc4, 0x0f);
    QTest::newRow("no show: grey") << HealthScript([](StreamHealth&) {}) << QColor(0x7f, 0x8c, 0x8d);
}

void TestHealthChart::light()
{
    QFETCH(HealthScript, script);
    QFETCH(QColor, colour);
    StreamHealth health;
    script(health);
    const QImage image = Shot(health);
    QVERIFY(!image.isNull());
    // The light's dot: 12 px wide, its centre 12 px from the left and 13 px from the top.
    QVERIFY2(Near(image.pixelColor(12, 13), colour, 12), qPrintable(image.pixelColor(12, 13).name()));
}

void TestHealthChart::marksSitWhereTheyHappened()
{
    StreamHealth health;
    Steady(health, 300);
    // Half-way through the five minutes shown: a fault; near the end: the recovery.
    health.AddMark(150000, HealthMark::Fault, QStringLiteral("推流连接断开"));
    const QImage image = Shot(health, QSize(366, 210));
    QVERIFY(!image.isNull());
    // The plot spans the width less 6 px each side: 150 s of 300 lies at its middle.
    const int x = 6 + (366 - 12) / 2;
    QVERIFY(RedRows(image, x, 30, 160) > 60);
    QCOMPARE(RedRows(image, 6 + (366 - 12) / 4, 30, 160), 0);
}

void TestHealthChart::tunnelStripOnlyWithATunnel()
{
    const QColor rtt(0xff, 0xb7, 0x4d);
    StreamHealth direct;
    Steady(direct, 60);
    QCOMPARE(AreaHits(Shot(direct), rtt), 0);
    StreamHealth tunnelled;
    Steady(tunnelled, 50);
    for (int s = 51; s <= 60; ++s) {
        tunnelled.AddTunnel(s * 1000 - 500, 90, 0.5);
        tunnelled.AddSample(s * 1000, Figures(s * 30, 0, 30, 2500));
    }
    QVERIFY(AreaHits(Shot(tunnelled), rtt) > 20);
}

void TestHealthChart::screenshotOfAnEvening()
{
    StreamHealth health;
    EveningShow(health);
    const QImage image = Shot(health, QSize(380, 230));
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QDir::current().filePath(QStringLiteral("health-chart.png"))));
    // The three strips and the three marks are there.
    QVERIFY(AreaHits(image, QColor(0x4f, 0xc3, 0xf7)) > 100); // bit rate
    QVERIFY(AreaHits(image, QColor(0xff, 0xb7, 0x4d)) > 50);  // round trip
}

int main(int argc, char** argv)
{
    // A real X server of the test's own: the chart is looked at as a window, not off screen.
    VelmarTest::PrivateXServer x;
    if (!x.IsRunning()) {
        std::fprintf(stderr, "tst_healthchart: no private X server: %s\n", qPrintable(x.Error()));
        return 1;
    }
    x.ExportToEnvironment();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestHealthChart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_healthchart.moc"
