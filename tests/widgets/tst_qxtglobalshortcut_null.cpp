// Without an X server (the offscreen platform) global shortcuts fall back to the null backend.
#include "QxtGlobalShortcut.h"

#include <QtTest>

class TestQxtGlobalShortcutNull : public QObject
{
    Q_OBJECT
private slots:
    void refusesButKeepsState();
};

// Without platform support, setShortcut warns and returns false but still records the sequence.
// unsetShortcut warns, returns false and clears it.
void TestQxtGlobalShortcutNull::refusesButKeepsState()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QVERIFY(!QxtGlobalShortcut::isSupported());
    QxtGlobalShortcut shortcut;
    // ignoreMessage must be queued before the call that emits the warning; the expected text names
    // the sequence in portable form.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("global shortcuts are not available")));
    QTest::ignoreMessage(QtWarningMsg, "QxtGlobalShortcut failed to register: Ctrl+F7");
    QVERIFY(!shortcut.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F7)));
    QCOMPARE(shortcut.shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F7));
    QTest::ignoreMessage(QtWarningMsg, "QxtGlobalShortcut failed to unregister: Ctrl+F7");
    QVERIFY(!shortcut.unsetShortcut());
    QCOMPARE(shortcut.shortcut(), QKeySequence());
}

QTEST_MAIN(TestQxtGlobalShortcutNull)
#include "tst_qxtglobalshortcut_null.moc"
