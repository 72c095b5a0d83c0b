// The demo window's chat log: it follows the newest line while the user reads at the bottom, stays
// where the user scrolled to (also while the oldest lines are dropped above) and counts what came
// meanwhile, and its "N 条新消息" button takes the user back to the newest line.
#include "DemoChatLog.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

namespace {

/// Long enough to wrap over several lines in a 380-pixel log.
const QString kLongTail =
    QStringLiteral(" 这是一条很长的弹幕，为了看看换行以后滚动位置是否还能保持不变，所以多写一些字");

/// Lines "line <first>" ... "line <first + count - 1>", each with `tail` after its number.
QStringList Lines(int first, int count, const QString& tail)
{
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines << QStringLiteral("<span style=\"color:#5fb4f0;\">line %1</span>%2").arg(i).arg(tail.toHtmlEscaped());
    return lines;
}

/// Appends like the chat panel does: in batches, ten at a time.
void AppendInBatches(DemoChatLog& log, int first, int count, const QString& tail)
{
    for (int i = 0; i < count; i += 10)
        log.Append(Lines(first + i, qMin(10, count - i), tail));
}

/// The line at the top of the view, and where in it the view starts.
QPair<QString, int> TopOfView(const DemoChatLog& log)
{
    const QTextCursor at = log.View()->cursorForPosition(QPoint(4, 2));
    return qMakePair(at.block().text(), at.positionInBlock());
}

QString BottomLine(const DemoChatLog& log)
{
    const QWidget* viewport = log.View()->viewport();
    return log.View()->cursorForPosition(QPoint(4, viewport->height() - 2)).block().text();
}

/// The user drags the scroll bar `lines` up.
void ScrollUp(DemoChatLog& log, int lines)
{
    QScrollBar* bar = log.View()->verticalScrollBar();
    bar->setValue(bar->value() - lines);
}

} // namespace

class TestDemoChatLog : public QObject {
    Q_OBJECT
private slots:
    void followsTheNewestLine_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::newRow("short lines") << QString();
        QTest::newRow("lines that wrap") << kLongTail;
    }

    void followsTheNewestLine()
    {
        QFETCH(QString, tail);
        DemoChatLog log;
        log.resize(380, 300);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        // Also when one batch is longer than the view, and the first ones arrive before it is laid out.
        log.Append(Lines(1, 60, tail));
        AppendInBatches(log, 61, 240, tail);
        QVERIFY(log.Following());
        QTRY_VERIFY2(BottomLine(log).startsWith(QStringLiteral("line 300")), qPrintable(BottomLine(log)));
        QVERIFY(log.View()->verticalScrollBar()->maximum() > 0);
        QVERIFY(!log.NewLinesButton()->isVisible());
        QCOMPARE(log.Unread(), 0);
    }

    void scrolledUpItStaysAndCounts()
    {
        DemoChatLog log;
        log.resize(380, 300);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        AppendInBatches(log, 1, 200, QString());
        QTRY_VERIFY(BottomLine(log).startsWith(QStringLiteral("line 200")));

        ScrollUp(log, 50);
        QVERIFY(!log.Following());
        const QPair<QString, int> reading = TopOfView(log);
        QVERIFY(!log.NewLinesButton()->isVisible()); // nothing new yet
        AppendInBatches(log, 201, 37, QString());
        QCOMPARE(TopOfView(log), reading);
        QCOMPARE(log.Unread(), 37);
        QVERIFY(log.NewLinesButton()->isVisible());
        QCOMPARE(log.NewLinesButton()->text(), QStringLiteral("37 条新消息"));
        QVERIFY(log.rect().contains(log.NewLinesButton()->geometry()));
    }

    void followsAgainFromTheButtonOrTheBottom_data()
    {
        QTest::addColumn<bool>("click");
        QTest::newRow("the new-lines button clicked") << true;
        QTest::newRow("scrolled back to the bottom") << false;
    }

    void followsAgainFromTheButtonOrTheBottom()
    {
        QFETCH(bool, click);
        DemoChatLog log;
        log.resize(380, 300);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        AppendInBatches(log, 1, 200, QString());
        ScrollUp(log, 80);
        AppendInBatches(log, 201, 20, QString());
        QVERIFY(!BottomLine(log).startsWith(QStringLiteral("line 220")));
        QVERIFY(log.NewLinesButton()->isVisible());

        if (click) {
            QTest::mouseClick(log.NewLinesButton(), Qt::LeftButton);
        } else {
            QScrollBar* bar = log.View()->verticalScrollBar();
            bar->setValue(bar->maximum());
        }
        QVERIFY(log.Following());
        QCOMPARE(log.Unread(), 0);
        QVERIFY(!log.NewLinesButton()->isVisible());
        QTRY_VERIFY(BottomLine(log).startsWith(QStringLiteral("line 220")));
        // And it goes on following.
        AppendInBatches(log, 221, 30, QString());
        QTRY_VERIFY2(BottomLine(log).startsWith(QStringLiteral("line 250")), qPrintable(BottomLine(log)));
        QVERIFY(!log.NewLinesButton()->isVisible());
    }

    void aBoundedHistoryKeepsTheReaderInPlace_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::newRow("short lines") << QString();
        QTest::newRow("lines that wrap") << kLongTail;
    }

    void aBoundedHistoryKeepsTheReaderInPlace()
    {
        QFETCH(QString, tail);
        DemoChatLog log(100);
        log.resize(380, 300);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        AppendInBatches(log, 1, 100, tail);
        QCOMPARE(log.LineCount(), 100);
        QCOMPARE(log.View()->document()->firstBlock().text(), QStringLiteral("line 1") + tail);

        // The reader is a little above the middle; then 40 lines come and the oldest 40 go.
        QScrollBar* bar = log.View()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QVERIFY(!log.Following());
        const QPair<QString, int> reading = TopOfView(log);
        const int number = reading.first.section(QLatin1Char(' '), 1, 1).toInt();
        QVERIFY2(number > 40, qPrintable(reading.first));
        AppendInBatches(log, 101, 40, tail);
        QCOMPARE(log.LineCount(), 100);
        QCOMPARE(log.View()->document()->firstBlock().text(), QStringLiteral("line 41") + tail);
        QCOMPARE(log.View()->document()->lastBlock().text(), QStringLiteral("line 140") + tail);
        QCOMPARE(TopOfView(log), reading);
        QCOMPARE(log.Unread(), 40);

        // More new lines than the history holds: all that is kept is new, and the reader's line is
        // gone, so the view shows the oldest line kept.
        AppendInBatches(log, 141, 150, tail);
        QCOMPARE(log.LineCount(), 100);
        QCOMPARE(log.Unread(), 100);
        QCOMPARE(log.NewLinesButton()->text(), QStringLiteral("100 条新消息"));
        QCOMPARE(TopOfView(log).first, QStringLiteral("line 191") + tail);
    }
};

QTEST_MAIN(TestDemoChatLog)
#include "tst_demochatlog.moc"
