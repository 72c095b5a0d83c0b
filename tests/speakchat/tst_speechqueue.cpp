// The rules of the chat reader's waiting line, with a clock of the test's own: which sentences make
// room when the line is full, and which are passed over when they have waited too long.
#include "SpeechQueue.h"

#include <QtTest>

namespace {

using Line = QList<SpeechItem*>;

/// A line from a compact description: "c" chat, "g" gift, "t" trial; each gets the text
/// "<kind><position>" and the queue time of its position in milliseconds.
Line MakeLine(const QString& kinds)
{
    Line line;
    for (int i = 0; i < kinds.size(); ++i) {
        auto* item = new SpeechItem;
        item->text = kinds.at(i) + QString::number(i);
        // Position i is queued at i ms, held in nanoseconds: item 3 gets 3000000, so each wait in
        // the stale test is a whole number of milliseconds.
        item->queued_at_ns = qint64(i) * 1000000;
        // Any letter other than g or t makes a chat line.
        item->kind = kinds.at(i) == QLatin1Char('g')   ? SpeechKind::Gift
                     : kinds.at(i) == QLatin1Char('t') ? SpeechKind::Trial
                                                       : SpeechKind::Chat;
        line << item;
    }
    return line;
}

QStringList Texts(const Line& line)
{
    QStringList texts;
    for (const SpeechItem* item : line)
        texts << item->text;
    return texts;
}

} // namespace

class TestSpeechQueue : public QObject {
    Q_OBJECT
private slots:
    void makeRoomTakesChatLinesFirst_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QStringList>("left");
        // clang-format off
        QTest::newRow("room already") << "cgc" << 4 << 0 << QStringList{"c0", "g1", "c2"};
        QTest::newRow("oldest chat line goes") << "cgc" << 3 << 1 << QStringList{"g1", "c2"};
        QTest::newRow("gift ahead stays") << "gcc" << 3 << 1 << QStringList{"g0", "c2"};
        // Five lines cut to two: c0, c2 and c4 go, oldest first, and the gift and the trial stay.
        QTest::newRow("several, gifts and trial stay") << "cgctc" << 3 << 3 << QStringList{"g1", "t3"};
        // With no chat line even the trial can go: g0 and t1 are removed, leaving g2.
        QTest::newRow("no chat line: oldest of the rest") << "gtg" << 2 << 2 << QStringList{"g2"};
        // A limit of one leaves nothing, so the gift goes too once the chat line has gone.
        QTest::newRow("limit one") << "gc" << 1 << 2 << QStringList{};
        // clang-format on
    }
    void makeRoomTakesChatLinesFirst()
    {
        QFETCH(QString, kinds);
        QFETCH(int, limit);
        QFETCH(int, removed);
        QFETCH(QStringList, left);
        Line line = MakeLine(kinds);
        // MakeRoom changes the line in place and returns how many items it took out.
        QCOMPARE(SpeechQueue::MakeRoom(line, limit), removed);
        QCOMPARE(Texts(line), left);
        // The line ends strictly below the limit, not at it: "cgc" at limit 3 loses one item to
        // reach 2.
        QVERIFY(line.size() < limit);
        qDeleteAll(line);
    }

    void nextIsTrialThenGiftThenChat_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<int>("next");
        // -1 stands for an empty line.
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("chat only: the oldest") << "ccc" << 0;
        QTest::newRow("the oldest gift before chat") << "ccgcg" << 2;
        // Of two trials the older one, at position 2, comes before the one at 4.
        QTest::newRow("the trial before all") << "cgtgt" << 2;
    }
    void nextIsTrialThenGiftThenChat()
    {
        QFETCH(QString, kinds);
        QFETCH(int, next);
        Line line = MakeLine(kinds);
        QCOMPARE(SpeechQueue::NextIndex(line), next);
        qDeleteAll(line);
    }

    void staleSentencesArePassedOver_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<qint64>("maxWaitMs");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<QStringList>("left");
        // Item i was queued at i ms.
        // clang-format off
        QTest::newRow("none waited too long") << "ccc" << qint64(10) << qint64(10) << QStringList{} << QStringList{"c0", "c1", "c2"};
        // c0 waited 10 ms, more than the 9 allowed, and goes; c1 waited exactly 9 and stays, as
        // all three do in the row above with waits of 10, 9 and 8 against 10.
        QTest::newRow("exactly the longest wait stays") << "cc" << qint64(10) << qint64(9) << QStringList{"c0"} << QStringList{"c1"};
        QTest::newRow("gifts too, the trial never") << "gctc" << qint64(100) << qint64(5) << QStringList{"g0", "c1", "c3"} << QStringList{"t2"};
        // A longest wait of zero turns the check off instead of passing over everything.
        QTest::newRow("zero keeps all") << "cgc" << qint64(100000) << qint64(0) << QStringList{} << QStringList{"c0", "g1", "c2"};
        // At 12 ms the waits are 12, 11, 10, 9 and 8, so only the two over 10 go.
        QTest::newRow("only the old ones") << "ccccc" << qint64(12) << qint64(10) << QStringList{"c0", "c1"} << QStringList{"c2", "c3", "c4"};
        // clang-format on
    }
    void staleSentencesArePassedOver()
    {
        QFETCH(QString, kinds);
        QFETCH(qint64, nowMs);
        QFETCH(qint64, maxWaitMs);
        QFETCH(QStringList, skipped);
        QFETCH(QStringList, left);
        Line line = MakeLine(kinds);
        QStringList texts;
        // The times go in as nanoseconds, like queued_at_ns; the return value is the count passed
        // over, and their texts are appended to the list in line order.
        QCOMPARE(SpeechQueue::SkipStale(line, nowMs * 1000000, maxWaitMs * 1000000, &texts), skipped.size());
        QCOMPARE(texts, skipped);
        QCOMPARE(Texts(line), left);
        qDeleteAll(line);
    }
};

QTEST_APPLESS_MAIN(TestSpeechQueue)
#include "tst_speechqueue.moc"
