// velmar_utils' Windows text conversions under Wine: conversions_wintest.exe (see there) runs the
// library's own Conversions_win.cpp with a Chinese locale, so the ANSI code page is GBK as on the
// streamers' systems.
#include "WineRunner.h"

#include <QtTest>

class tst_ConversionsWine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(wine_.start(), "Xvfb could not be started");
        wine_.setLocale(QStringLiteral("zh_CN.UTF-8"));
    }
    void cleanupTestCase() { wine_.stop(); }

    void gbkAndUtf8ConversionsAndTheirErrors()
    {
        QProcess test;
        wine_.start(test, QStringLiteral("conversions_wintest.exe"), {QStringLiteral("gbk")});
        QVERIFY(test.waitForStarted());
        QVERIFY2(test.waitForFinished(60000), "conversions_wintest did not end");
        const QByteArray output = test.readAll();
        QVERIFY2(test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0, output.constData());
    }

private:
    WineRunner wine_;
};

QTEST_GUILESS_MAIN(tst_ConversionsWine)
#include "tst_conversions_wine.moc"
