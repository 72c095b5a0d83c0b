// tendwell.exe under Wine: each row runs one case of the Windows test program tendwell_wintest.exe
// (see there), which starts the helper itself and checks it with the Win32 API.
#include "WineRunner.h"

#include <QtTest>

class tst_TendwellWine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(wine_.start(), "Xvfb could not be started"); }
    void cleanupTestCase() { wine_.stop(); }
    void windowsCase_data();
    void windowsCase();

private:
    WineRunner wine_;
};

void tst_TendwellWine::windowsCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("hidden window found by class, titled simOBSWnd") << "window";
    QTest::newRow("string, menu, accelerator, icon and dialog resources") << "resources";
    QTest::newRow("second instance exits 0 while the first runs") << "second-instance";
    QTest::newRow("command 105 ends it with 0") << "quit-command";
    QTest::newRow("command 104 shows the about box, OK closes it") << "about-dialog";
}

void tst_TendwellWine::windowsCase()
{
    QFETCH(QString, name);
    QProcess test;
    wine_.start(test, QStringLiteral("tendwell_wintest.exe"), {name});
    QVERIFY(test.waitForStarted());
    QVERIFY2(test.waitForFinished(60000), "tendwell_wintest did not end");
    const QByteArray output = test.readAll();
    QVERIFY2(test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0, output.constData());
}

QTEST_GUILESS_MAIN(tst_TendwellWine)
#include "tst_tendwell_wine.moc"
