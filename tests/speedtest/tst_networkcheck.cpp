// The host's "网络检测" against the simulated networks: the button in the host window, the window's
// progress bar and results (screenshots of both, checked pixel by pixel and kept in the build tree
// as speedtest-progress.png and speedtest-result.png), and `velmar_host --speed-test` without a
// window. Runs in a network namespace of its own, like tst_speedtest.
#include "HostApp.h"
#include "HostWindow.h"
#include "NetworkCheck.h"
#include "NetworkCheckDialog.h"
#include "NodeTimedSpeed.h"
#include "SimNamespace.h"
#include "SimProbeResolver.h"
#include "SimSpeedNetworks.h"
#include "SpeedTestSettings.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 20e6; // bits per second the simulated nodes allow (see tst_speedtest)

/// Share of the bar's middle row drawn in the highlight colour (the filled part).
double FilledShare(const QImage& image, const QRect& bar, const QColor& highlight)
{
    // Only the bar's middle row is sampled, where the fill runs across the whole width.
    const int y = bar.center().y();
    int filled = 0;
    // Two pixels are skipped at each end, which leaves width minus 4 columns, the divisor below.
    for (int x = bar.left() + 2; x <= bar.right() - 2; ++x) {
        const QColor c = image.pixelColor(x, y);
        // The distances of the three channels are summed; under 90 counts as highlight, so near
        // shades of it count too.
        const int distance = std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green())
            + std::abs(c.blue() - highlight.blue());
        if (distance < 90)
            ++filled;
    }
    return double(filled) / double(bar.width() - 4);
}

/// Pixels in `rect` clearly darker than the window's background: drawn text.
int DarkPixels(const QImage& image, const QRect& rect)
{
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // A gray level under 110 out of 255 counts as text; the rectangle includes its right
            // and bottom edges.
            if (qGray(image.pixel(x, y)) < 110)
                ++dark;
        }
    }
    return dark;
}

/// What each network's result should be, from the nodes' own timing of the uploads (see
/// NodeTimedSpeed): the first network's mean over all its nodes, the second's best node.
struct NodeTimes {
    NodeTimedSpeed first;
    // One entry per node of the second network, each judged alone.
    std::vector<NodeTimedSpeed> second;

    static NodeTimes Of(SimSpeedNetworks& sim)
    {
        NodeTimes times;
        // The first network's three nodes are pooled: their bits and times are summed into one
        // figure.
        times.first = NodeTimedSpeed::Of({&sim.DnNode(0), &sim.DnNode(1), &sim.DnNode(2)});
        for (int n = 0; n < SimSpeedNetworks::kNodes; ++n)
            times.second.push_back(NodeTimedSpeed::Of({&sim.WsNode(n)}));
        return times;
    }
    /// `mbps` widened by `rounding` either way (a figure printed with one decimal) fits the first
    /// network's timing.
    bool FirstAdmits(double mbps, double rounding = 0) const
    {
        // Fifteen uploads across the three nodes must have been recorded, or no figure is
        // admitted. Example: 15 uploads of 1,000,000 bits that took the nodes 750,000 µs in all
        // give 20 Mbps, with Low 15e6 / (750000 + 15 × 12000) ≈ 16.1 and High 15e6 / (750000 −
        // 15000) ≈ 20.4.
        return first.uploads == 15 && mbps + rounding >= first.Low() && mbps - rounding <= first.High();
    }
    bool SecondAdmits(double mbps, double rounding = 0) const
    {
        double low = 0, high = 0;
        for (const NodeTimedSpeed& node : second) {
            // Each node must have recorded exactly 10 uploads, or nothing is admitted.
            if (node.uploads != 10)
                return false;
            // The largest bounds over all nodes: a best-node figure must reach the highest Low and
            // stay under the highest High.
            low = std::max(low, node.Low());
            high = std::max(high, node.High());
        }
        return mbps + rounding >= low && mbps - rounding <= high;
    }
    QString Describe(double firstMbps, double secondMbps) const
    {
        QString text = QStringLiteral("first network: ") + first.Describe(firstMbps);
        // The same client figure is set against every node, because which node was best is not
        // known here.
        for (size_t n = 0; n < second.size(); ++n)
            text += QStringLiteral("\nsecond network, node %1: ").arg(n) + second[n].Describe(secondMbps);
        return text;
    }
};

double SpeedIn(const QString& line)
{
    // The number in front of " Mbps"; -1 when there is none, which no range admits, since each Low
    // is at least 0 and a rounding of 0.05 cannot lift -1 up to it.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("([0-9.]+) Mbps")).match(line);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

} // namespace

class NetworkCheckTest : public QObject {
    Q_OBJECT
private:
    SimSpeedNetworks sim_;
    SimProbeResolver probes_;
    QString outDir_; ///< the build tree's test folder: the screenshots stay there

private slots:
    void initTestCase()
    {
        // Noted before the private environment is set up; hostWindowButton changes back to this
        // folder at its end.
        outDir_ = QDir::currentPath();
        VelmarTest::UsePrivateEnvironment();
        // Outside a network namespace of its own, the whole test is skipped, not failed.
        if (!SimNamespace::Inside())
            QSKIP(qPrintable(QStringLiteral("the first network's probes need a resolver of the test's own: %1")
                                 .arg(SimNamespace::WhyNot())));
        QVERIFY(probes_.Start());
        // The nodes start at the same rate that init restores before each test.
        QVERIFY(sim_.Start(kRate));
        VelmarBaseDataCenter::login_ip_ = QStringLiteral("10.1.2.3");
    }

    void init()
    {
        // Reset before every test: headless sets the second network's nodes to refuse, and this
        // undoes that for the next row.
        sim_.SetUploadRate(kRate);
        for (int i = 0; i < SimSpeedNetworks::kNodes; ++i)
            sim_.WsNode(i).setUploadStatus(200);
        // The stored settings point the check at the simulated networks.
        SpeedTestSettings::Store(sim_.Settings());
        sim_.ClearRequests(); // each check's uploads alone
    }

    void windowProgressAndResult()
    {
        NetworkCheckDialog dialog;
        dialog.show();
        auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("speed_progress"));
        QVERIFY(bar);
        QImage progressShot;
        int progressValue = 0;
        // Taken in the middle of the first network's uploads, as the bar moves.
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            if (progressShot.isNull() && value >= 20) {
                progressValue = value;
                progressShot = dialog.grab().toImage();
            }
        });
        QSignalSpy finished(&dialog, &NetworkCheckDialog::CheckFinished);
        dialog.HandleStart();
        // Up to two minutes for both networks to finish.
        QVERIFY(finished.wait(120000));
        const QImage resultShot = dialog.grab().toImage();
        QVERIFY(!progressShot.isNull());
        QVERIFY(progressShot.save(QDir(outDir_).filePath(QStringLiteral("speedtest-progress.png"))));
        QVERIFY(resultShot.save(QDir(outDir_).filePath(QStringLiteral("speedtest-result.png"))));

        QCOMPARE(bar->maximum(), 59); // 28 + 31
        // At the end the bar shows every step as done.
        QCOMPARE(bar->value(), 59);
        const NetworkCheck* check = dialog.Check();
        const NetworkCheck::Result& first = check->ResultOf(NetworkCheck::First);
        const NetworkCheck::Result& second = check->ResultOf(NetworkCheck::Second);
        QVERIFY(first.ok);
        QVERIFY(second.ok);
        // Read after the check, from what the nodes recorded since init cleared them.
        const NodeTimes times = NodeTimes::Of(sim_);
        qInfo("%s", qPrintable(times.Describe(first.mbps, second.mbps)));
        QVERIFY2(times.FirstAdmits(first.mbps), qPrintable(times.Describe(first.mbps, second.mbps)));
        QVERIFY2(times.SecondAdmits(second.mbps), qPrintable(times.Describe(first.mbps, second.mbps)));

        // The pictures: the bar filled as far as it had come, then full; the results written.
        const qreal ratio = resultShot.devicePixelRatio();
        const QRect barRect(bar->mapTo(&dialog, QPoint(0, 0)) * ratio, bar->size() * ratio);
        const QColor highlight = bar->palette().color(QPalette::Highlight);
        const double partly = FilledShare(progressShot, barRect, highlight);
        // The fill must match value/59 within 0.12: at 20 of 59 the bar is about 0.34 full, so
        // anything from 0.22 to 0.46 passes.
        QVERIFY2(std::abs(partly - double(progressValue) / 59.0) < 0.12,
                 qPrintable(QStringLiteral("%1 filled at %2/59").arg(partly).arg(progressValue)));
        QVERIFY2(FilledShare(resultShot, barRect, highlight) > 0.9, "the bar is full at the end");
        for (const char* name : {"first_result", "second_result"}) {
            auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
            QVERIFY(label);
            QVERIFY2(label->text().endsWith(QLatin1String(" Mbps")), qPrintable(label->text()));
            const QRect rect(label->mapTo(&dialog, QPoint(0, 0)) * ratio, label->size() * ratio);
            // More than 20 dark pixels shows that the label's text was drawn.
            QVERIFY2(DarkPixels(resultShot, rect) > 20, name);
        }
    }

    void hostWindowButton()
    {
        HostOptions options;
        options.workDir = VelmarTest::PrivateDir();
        options.pluginDir = VelmarTest::PrivateDir() + QStringLiteral("/no-plugins");
        options.sceneFile = VelmarTest::PrivateDir() + QStringLiteral("/scene.json");
        HostApp app;
        QString error;
        QVERIFY2(app.Init(options, &error), qPrintable(error));
        HostWindow window(app);
        window.show();
        auto* button = window.findChild<QPushButton*>(QStringLiteral("network_check_btn"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("网络检测"));
        // The click alone starts the check: HandleStart is not called here, yet CheckFinished is
        // awaited below.
        QTest::mouseClick(button, Qt::LeftButton);
        // The dialog is a child of the host window, and that is how it is found.
        auto* dialog = window.findChild<NetworkCheckDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QSignalSpy finished(dialog, &NetworkCheckDialog::CheckFinished);
        QVERIFY(finished.wait(120000));
        QVERIFY(dialog->Check()->ResultOf(NetworkCheck::First).ok);
        QVERIFY(dialog->Check()->ResultOf(NetworkCheck::Second).ok);
        dialog->close();
        // Back to the build tree's folder noted in initTestCase.
        QDir::setCurrent(outDir_);
    }

    void headless_data()
    {
        QTest::addColumn<int>("wsStatus");
        QTest::newRow("both networks answer") << 200;
        // Every node of the second network answers its uploads with HTTP 503.
        QTest::newRow("second network's nodes refuse") << 503;
    }
    void headless()
    {
        QFETCH(int, wsStatus);
        for (int i = 0; i < SimSpeedNetworks::kNodes; ++i)
            sim_.WsNode(i).setUploadStatus(wsStatus);
        const QString dir = VelmarTest::PrivateDir();
        const QString platformFile = QDir(dir).filePath(QStringLiteral("platform.json"));
        QFile file(platformFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The same settings the window tests store, written as the speed_test member of the
        // platform file the host is given.
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("speed_test"), sim_.Settings()}}).toJson());
        file.close();

        QProcess host;
        // Only standard output is parsed, and errors stay on their own channel.
        host.setProcessChannelMode(QProcess::SeparateChannels);
        host.start(VelmarTest::Program(QStringLiteral("velmar_host")),
                   {QStringLiteral("--speed-test"), QStringLiteral("--platform-file"), platformFile,
                    QStringLiteral("--config-dir"), QDir(dir).filePath(QStringLiteral("hostcfg"))});
        QVERIFY(host.waitForStarted(20000));
        // Not waitForFinished: this thread's event loop answers the probes' DNS queries.
        QVERIFY(QTest::qWaitFor([&] { return host.state() == QProcess::NotRunning; }, 180000));
        const QStringList lines = QString::fromUtf8(host.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        // Exit code 1 when the second network fails, 0 when both succeed.
        QCOMPARE(host.exitCode(), wsStatus == 200 ? 0 : 1);
        // The text bar is 30 characters wide and counts the same 59 steps as the window's bar.
        QVERIFY(lines.contains(QStringLiteral("网络检测 [------------------------------] 0/59")));
        QVERIFY(lines.contains(QStringLiteral("网络检测 [##############################] 59/59")));
        QString first, second;
        for (const QString& line : lines) {
            if (line.startsWith(QStringLiteral("线路一: ")))
                first = line;
            if (line.startsWith(QStringLiteral("线路二: ")))
                second = line;
        }
        // Printed with one decimal: the figure may be off by half a tenth either way.
        const NodeTimes times = NodeTimes::Of(sim_);
        const QString why =
            first + QLatin1Char('\n') + second + QLatin1Char('\n') + times.Describe(SpeedIn(first), SpeedIn(second));
        qInfo("%s", qPrintable(why));
        // The first network is judged in both rows, because wsStatus only changes the second
        // network's nodes.
        QVERIFY2(times.FirstAdmits(SpeedIn(first), 0.05), qPrintable(why));
        if (wsStatus == 200) {
            QVERIFY2(times.SecondAdmits(SpeedIn(second), 0.05), qPrintable(why));
        } else {
            // The failure line names the address of the second network's first node and the HTTP
            // status.
            QCOMPARE(second, QStringLiteral("线路二: 上传测速失败：%1，HTTP 503")
                                 .arg(QString::fromStdString(sim_.WsNode(0).address())));
        }
    }
};

int main(int argc, char** argv)
{
    // Runs before any Qt object exists; initTestCase skips the tests if the process did not end up
    // inside the namespace.
    SimNamespace::EnterOrStay(argc, argv);
    QApplication app(argc, argv);
    NetworkCheckTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_networkcheck.moc"
