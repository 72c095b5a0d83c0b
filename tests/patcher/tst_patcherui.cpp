// The updater's window, in-process with its real worker against a published tree on loopback HTTP.
#include "LogManager.h"
#include "PatcherFixture.h"
#include "PatchSignature.h"
#include "PatcherUI.h"
#include "TestEnvironment.h"
#include "VelmarStyle.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using pt::Fixture;

namespace {

/// A window whose worker is held in its download phase: a.bin is done (50 %), b.bin waits.
struct HeldWindow {
    // Holds the loopback server with its published tree, the install folder and the settings. It
    // is declared before ui, so even without the explicit reset in the destructor the window would
    // be destroyed before the server it talks to.
    Fixture fx;
    std::unique_ptr<PatcherUI> ui;

    // Returns false at the first setup step that fails, so the caller's QVERIFY stops the test
    // before any window exists. On success the worker is already running and will stall on b.bin.
    bool init()
    {
        if (!fx.init({{QStringLiteral("a.bin"), pt::noise(2000, 1)}, {QStringLiteral("b.bin"), pt::noise(2000, 2)}}, {}))
            return false;
        // The hold is set before the window is built, so the worker can never get b.bin. It
        // finishes a.bin and waits, which keeps the progress at the 50 that several tests wait
        // for.
        fx.tree->hold("/b.bin.qcompress");
        const QString fake = VelmarTest::Program(QStringLiteral("velmar_patcher_fake_main"));
        // The fake main program is copied in under the name set below, so that a finished update
        // has something to launch.
        if (!QFile::copy(fake, fx.install + QStringLiteral("velmar_fake_main_ui")))
            return false;
        fx.settings.main_exe_name = QStringLiteral("velmar_fake_main_ui");
        // The window takes its settings from this singleton, so it has to be filled before
        // PatcherUI is constructed.
        PatchSettings::Instance() = fx.settings;
        ui = std::make_unique<PatcherUI>();
        ui->show();
        return true;
    }
    // Releasing the hold first lets the worker's pending request finish. Otherwise destroying the
    // window would wait on a download the server never sends.
    ~HeldWindow()
    {
        fx.tree->release();
        ui.reset(); // stops the worker
    }
    template <typename T>
    T* child(const char* name) const { return ui->findChild<T*>(QString::fromLatin1(name)); }
};

// Compares only the red, green and blue channels, each within tolerance; alpha is ignored. With
// 12, pixel 0x2B,0x2D,0x47 matches colour 0x30,0x30,0x50, since the differences are 5, 3 and 9.
bool near(QRgb a, QColor b, int tolerance = 12)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance &&
           qAbs(qBlue(a) - b.blue()) <= tolerance;
}

} // namespace

class PatcherUITest : public QObject {
    Q_OBJECT
private slots:
    // Creates the log singleton once for every test and sets the app-wide style sheet before any
    // window is shown. The geometry, fonts and pixel colours checked below depend on that style.
    void initTestCase()
    {
        Singleton<LogManager>::Instance(true);
        qApp->setStyleSheet(VelmarDefaultStyleSheet());
    }
    void cleanupTestCase() { Singleton<LogManager>::Release(); }

    void layout_data();
    void layout();
    void initialState();
    void progressAndDottedStatus();
    void screenshotMidUpdate();
    void signedAndRefusedUpdatesShow_data();
    void signedAndRefusedUpdatesShow();
    void stopQuestion_data();
    void stopQuestion();
    void successStartsMainProgram();
};

// Each row gives a child's object name, its exact class, its geometry within its parent and its
// text. The text is only checked for labels and buttons.
void PatcherUITest::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("background") << "background_widget" << "QWidget" << QRect(0, 0, 780, 318) << "";
    QTest::newRow("progress") << "proc_progress" << "QProgressBar" << QRect(14, 240, 752, 4) << "";
    QTest::newRow("status") << "info_label" << "QLabel" << QRect(14, 266, 471, 21) << "查找新版本";
    QTest::newRow("title") << "title_label" << "QLabel" << QRect(14, 14, 421, 31) << "安装包更新";
    QTest::newRow("close") << "close_btn" << "QPushButton" << QRect(742, 14, 32, 32) << "";
    QTest::newRow("percent") << "proc_label" << "QLabel" << QRect(14, 190, 91, 42) << "100%";
    QTest::newRow("logo") << "widget" << "QWidget" << QRect(274, 78, 233, 103) << "";
    QTest::newRow("cancel") << "cancel_btn" << "QPushButton" << QRect(646, 254, 120, 44) << "取消";
}

void PatcherUITest::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    HeldWindow w;
    QVERIFY(w.init());
    QWidget* child = w.ui->findChild<QWidget*>(name);
    QVERIFY(child);
    // className gives the most-derived class, so a subclass of the expected kind fails here even
    // though findChild<QWidget*> found it.
    QCOMPARE(QString::fromLatin1(child->metaObject()->className()), kind);
    QCOMPARE(child->geometry(), geometry);
    // Every child except the background sits directly on background_widget, so the geometries
    // above are relative to that widget.
    if (name != QLatin1String("background_widget"))
        QCOMPARE(child->parentWidget()->objectName(), QStringLiteral("background_widget"));
    if (auto* label = qobject_cast<QLabel*>(child))
        QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(child))
        QCOMPARE(button->text(), text);
}

void PatcherUITest::initialState()
{
    HeldWindow w;
    QVERIFY(w.init());
    QCOMPARE(w.ui->objectName(), QStringLiteral("pather_win"));
    QCOMPARE(w.ui->windowTitle(), QStringLiteral("Velmar自动更新器"));
    QCOMPARE(w.ui->size(), QSize(780, 318));
    // Equal minimum, maximum and current size make the window fixed: it cannot be resized.
    QCOMPARE(w.ui->minimumSize(), QSize(780, 318));
    QCOMPARE(w.ui->maximumSize(), QSize(780, 318));
    // Before the first report arrives.
    QCOMPARE(w.child<QProgressBar>("proc_progress")->value(), 60);
    QCOMPARE(w.child<QProgressBar>("proc_progress")->isTextVisible(), false);
    QCOMPARE(w.child<QLabel>("proc_label")->text(), QStringLiteral("100%"));
    QCOMPARE(w.child<QLabel>("title_label")->font().family(), QStringLiteral("Microsoft YaHei"));
    QCOMPARE(w.child<QLabel>("info_label")->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
}

void PatcherUITest::progressAndDottedStatus()
{
    HeldWindow w;
    QVERIFY(w.init());
    auto* progress = w.child<QProgressBar>("proc_progress");
    auto* percent = w.child<QLabel>("proc_label");
    auto* status = w.child<QLabel>("info_label");
    // Waits up to 15 s for a.bin to finish and the worker to stall on the held b.bin.
    QTRY_COMPARE_WITH_TIMEOUT(progress->value(), 50, 15000);
    QCOMPARE(percent->text(), QStringLiteral("50%"));

    // The status text reaches the screen on the timer, cycling one, two, three and no dots.
    const QString text = QStringLiteral("下载文件（2/3）");
    // Collects each distinct text that starts with the status. The loop ends once four variants
    // are seen or after 5 s.
    QSet<QString> seen;
    QElapsedTimer clock;
    clock.start();
    while (seen.size() < 4 && clock.elapsed() < 5000) {
        const QString shown = status->text();
        if (shown.startsWith(text))
            seen.insert(shown);
        // qWait keeps the event loop running, so the timer that changes the dots can fire between
        // samples.
        QTest::qWait(20);
    }
    // Exactly these four texts must appear. Any other suffix would enter the set and fail the
    // comparison.
    QCOMPARE(seen, (QSet<QString>{text, text + ".", text + "..", text + "..."}));
}

void PatcherUITest::screenshotMidUpdate()
{
    HeldWindow w;
    QVERIFY(w.init());
    QTRY_COMPARE_WITH_TIMEOUT(w.child<QProgressBar>("proc_progress")->value(), 50, 15000);
    QTRY_VERIFY(w.child<QLabel>("info_label")->text().startsWith(QStringLiteral("下载文件（2/3）")));
    // grab renders the window into a pixmap, which works under the offscreen platform without a
    // real screen.
    const QImage shot = w.ui->grab().toImage();
    const QString file = QDir::current().filePath(QStringLiteral("patcher_window.png"));
    QVERIFY(shot.save(file));
    qInfo("screenshot: %s", qPrintable(file));

    QCOMPARE(shot.size(), QSize(780, 318));
    // Sample points are in window coordinates. (16,241) and (700,241) lie inside the 4-pixel bar
    // at y 240 to 243, on either side of its middle at 50 %.
    QVERIFY(near(shot.pixel(400, 300), QColor(0x2B, 0x2D, 0x47)));      // window background
    // Looser tolerance here, since this pixel is taken from a gradient rather than a flat fill.
    QVERIFY(near(shot.pixel(16, 241), QColor(0x12, 0xB7, 0xF5), 20));   // gradient start of the filled half
    QVERIFY(near(shot.pixel(700, 241), QColor(0x3C, 0x3E, 0x55)));      // empty half of the groove
    QVERIFY(near(shot.pixel(655, 258), QColor(111, 115, 160)));          // cancel button
    // Offsets are added to the logo widget's origin (274,78) from the layout table.
    QVERIFY(near(shot.pixel(274 + 51, 78 + 60), QColor(0x12, 0xB7, 0xF5), 40)); // logo: the arrow's stem
    QVERIFY(near(shot.pixel(274 + 5, 78 + 5), QColor(0x2B, 0x2D, 0x47)));       // logo's transparent corner
}

// shown is the exact text expected in source_label; file names the screenshot saved for that case.
void PatcherUITest::signedAndRefusedUpdatesShow_data()
{
    QTest::addColumn<bool>("forged");
    QTest::addColumn<QString>("shown"); // what the line below the title says
    QTest::addColumn<QString>("file");
    QTest::newRow("signed") << false << QStringLiteral("正在安装版本 50.0.0，签名者：Velmar test key")
                            << "patcher-signed.png";
    QTest::newRow("forged") << true << QStringLiteral("已拒绝更新：签名无效，更新可能被篡改（自称签名者：Velmar test key）")
                            << "patcher-refused.png";
}

void PatcherUITest::signedAndRefusedUpdatesShow()
{
    QFETCH(bool, forged);
    QFETCH(QString, shown);
    QFETCH(QString, file);
    Fixture fx;
    QVERIFY(fx.init({{QStringLiteral("a.bin"), pt::noise(2000, 1)}, {QStringLiteral("b.bin"), pt::noise(2000, 2)}}, {}));
    if (forged) {
        // Signed by someone else under the trusted key's id.
        const pt::TestKey attacker;
        // Republishes the fresh tree, signed with a key that is not in the trusted list.
        QVERIFY(fx.tree->publishAs(fx.fresh, attacker.signing(pt::defaultVersion())));
        const QString sig = fx.tree->folder() + QStringLiteral("filelist.sig");
        QJsonObject envelope = QJsonDocument::fromJson(pt::readFile(sig)).object();
        // Rewrites the envelope's key_id to that of the trusted key. The signature then names the
        // trusted signer but does not verify under its public key.
        envelope.insert(QStringLiteral("key_id"), QString::fromLatin1(PatchSignature::KeyId(fx.tree->key.trusted().public_key)));
        QVERIFY(pt::writeFile(sig, QJsonDocument(envelope).toJson()));
    } else {
        fx.tree->hold("/b.bin.qcompress"); // stays in its download phase for the picture
    }
    // Set after the tree is changed and before the window exists, because the window reads the
    // settings when it is built.
    PatchSettings::Instance() = fx.settings;
    // Created before the window, so a box that opens during the update is answered with cancel_btn
    // and its text is recorded.
    pt::BoxAnswerer boxes("cancel_btn");
    PatcherUI ui;
    ui.show();
    QLabel* source = ui.findChild<QLabel*>(QStringLiteral("source_label"));
    QVERIFY(source);
    QTRY_COMPARE_WITH_TIMEOUT(source->text(), shown, 15000);
    if (forged)
        QTRY_COMPARE(boxes.texts.size(), 1); // the failure question followed
    const QImage shot = ui.grab().toImage();
    QVERIFY(shot.save(QDir::current().filePath(file)));
    qInfo("screenshot: %s", qPrintable(QDir::current().filePath(file)));
    // The line reads on the window's background, in light red when something was refused.
    const QRect line = source->geometry();
    bool inked = false;
    for (int x = line.left(); x < line.left() + 300 && !inked; ++x)
        for (int y = line.top(); y < line.bottom() && !inked; ++y)
            inked = near(shot.pixel(x, y), forged ? QColor(0xFF, 0x8A, 0x80) : QColor(0xC8, 0xCB, 0xE8), 30);
    QVERIFY(inked);
    // Releases the held request before ui and fx go out of scope, so the worker is not left
    // waiting when the window is destroyed.
    fx.tree->release();
}

// Both buttons must ask the same question; only the answer decides whether the update stops.
void PatcherUITest::stopQuestion_data()
{
    QTest::addColumn<QString>("button"); // the window's button that asks
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("stops");
    QTest::newRow("cancel button, answer 取消") << "cancel_btn" << "cancel_btn" << false;
    QTest::newRow("close button, answer 取消") << "close_btn" << "cancel_btn" << false;
    QTest::newRow("cancel button, answer 确定") << "cancel_btn" << "ok_btn" << true;
    QTest::newRow("close button, answer 确定") << "close_btn" << "ok_btn" << true;
}

void PatcherUITest::stopQuestion()
{
    QFETCH(QString, button);
    QFETCH(QString, answer);
    QFETCH(bool, stops);
    HeldWindow w;
    QVERIFY(w.init());
    // The spy is attached before any click, so every finished emission is counted.
    QSignalSpy finished(w.ui.get(), &QDialog::finished);
    QTRY_COMPARE_WITH_TIMEOUT(w.child<QProgressBar>("proc_progress")->value(), 50, 15000);
    pt::BoxAnswerer boxes(answer.toLatin1().constData());
    // The texts are compared right after click, so the box must be shown and answered before click
    // returns.
    w.ui->findChild<QPushButton*>(button)->click();
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("确定要停止更新吗？")});
    if (stops) {
        QCOMPARE(finished.count(), 1);
        // finished carries the dialog result: 1 when stopped here, while a completed update
        // reports 0, both below and in successStartsMainProgram.
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QCOMPARE(w.child<QLabel>("info_label")->text(), QStringLiteral("正在停止"));
        // The worker, still waiting for b.bin, gives up its request and ends without installing.
        QElapsedTimer clock;
        clock.start();
        // The window is reset here rather than at scope end, so the worker's shutdown falls inside
        // the timed span.
        w.ui.reset();
        // The bound is the behaviour: the held download would keep the worker for 30 s; leaving
        // within 5 s shows the stop cancelled the request instead of waiting it out.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // Even a.bin, already downloaded, is absent from the install folder after the stop.
        QVERIFY(!QFileInfo::exists(w.fx.install + QStringLiteral("a.bin")));
    } else {
        QCOMPARE(finished.count(), 0);
        QVERIFY(w.ui->isVisible());
        // The update goes on: released, it finishes with a result.
        w.fx.tree->release();
        QVERIFY(finished.wait(15000));
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
    }
}

void PatcherUITest::successStartsMainProgram()
{
    Fixture fx;
    QVERIFY(fx.init({{QStringLiteral("a.txt"), "new"}}, {{QStringLiteral("a.txt"), "old"}}));
    const QString fake = VelmarTest::Program(QStringLiteral("velmar_patcher_fake_main"));
    QVERIFY(QFile::copy(fake, fx.install + QStringLiteral("velmar_fake_main_ui")));
    // Points the settings at the copied fake, whose launch writes a line to launches.txt in the
    // install folder.
    fx.settings.main_exe_name = QStringLiteral("velmar_fake_main_ui");
    PatchSettings::Instance() = fx.settings;
    PatcherUI ui;
    QSignalSpy finished(&ui, &QDialog::finished);
    ui.show();
    // Nothing is held here, so the whole update runs; 15 s bounds it.
    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QCOMPARE(ui.findChild<QLabel*>(QStringLiteral("info_label"))->text(), QStringLiteral("更新成功，正在启动主程序"));
    QCOMPARE(ui.findChild<QProgressBar*>(QStringLiteral("proc_progress"))->value(), 100);
    QCOMPARE(pt::readFile(fx.install + QStringLiteral("a.txt")), QByteArray("new"));
    // canonicalPath resolves any links in the temporary folder's path, to match the folder the
    // fake main program records after " @ ".
    const QString folder = QDir(fx.install).canonicalPath();
    // QTRY because the main program runs as its own process and may write launches.txt after
    // finished has been emitted.
    QTRY_COMPARE(pt::readFile(fx.install + QStringLiteral("launches.txt")),
                 (QStringLiteral("update_ok @ ") + folder + QLatin1Char('\n')).toLocal8Bit());
}

QTEST_MAIN(PatcherUITest)
#include "tst_patcherui.moc"
