// The room manager's keyword matcher answers exactly as checking the keywords in list order with a
// case-sensitive substring search would; empty keywords never match.
#include "KeywordMatcher.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Reference answer: the index of the first non-empty keyword, in list order, contained in the
// text, or -1 when none is.
int NaiveFirstMatch(const QStringList& keywords, const QString& text)
{
    for (int i = 0; i < keywords.size(); ++i) {
        if (!keywords.at(i).isEmpty() && text.contains(keywords.at(i), Qt::CaseSensitive))
            return i;
    }
    return -1;
}

} // namespace

class TestKeywordMatcher : public QObject {
    Q_OBJECT
private slots:
    void firstMatch_data()
    {
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        // Both keywords occur; "a" appears earlier in the text, but "b" is first in the list, so
        // 0.
        QTest::newRow("list order wins over text order") << QStringList{"b", "a"} << "xaxbx" << 0;
        QTest::newRow("later keyword only") << QStringList{"a", "b"} << "xbx" << 1;
        // Both keywords start with the same character; only the shorter one occurs in the text, so
        // the answer is index 1.
        QTest::newRow("same first character") << QStringList{"代练群", "代练"} << "低价代练" << 1;
        QTest::newRow("longer keyword of the bucket first") << QStringList{"代练群", "代练"} << "代练群见" << 0;
        QTest::newRow("keyword at the very end") << QStringList{"加微信"} << "快来加微信" << 0;
        QTest::newRow("keyword longer than the rest") << QStringList{"加微信"} << "快来加微" << -1;
        QTest::newRow("case-sensitive") << QStringList{"VX"} << "vx123" << -1;
        QTest::newRow("overlapping start") << QStringList{"aab"} << "aaab" << 0;
        QTest::newRow("emoji keyword") << QStringList{"🚀飞"} << "一起🚀飞吧" << 0;
        // QString::contains compares UTF-16 code units, so a lone high surrogate matches inside
        // the emoji.
        QTest::newRow("half of a surrogate pair") << QStringList{QString(QChar(0xD83D))} << "🚀" << 0;
        QTest::newRow("empty keywords never match") << QStringList{"", "b"} << "abc" << 1;
        QTest::newRow("only empty keywords") << QStringList{"", ""} << "abc" << -1;
        QTest::newRow("empty text") << QStringList{"a"} << "" << -1;
    }
    void firstMatch()
    {
        QFETCH(QStringList, keywords);
        QFETCH(QString, text);
        QFETCH(int, expected);
        KeywordMatcher matcher;
        matcher.SetKeywords(keywords);
        QCOMPARE(matcher.FirstMatch(text), expected);
        // The reference is checked against the table too, so the random test below compares
        // against a verified scan.
        QCOMPARE(NaiveFirstMatch(keywords, text), expected);
    }

    void agreesWithTheOrderedScanOnRandomText()
    {
        // A fixed seed makes every run produce the same keywords and texts.
        QRandomGenerator rng(20261213);
        // A small alphabet with shared characters makes random keywords often occur in the texts.
        const QString alphabet = QStringLiteral("ab代练加微信刷钻石 x1");
        auto word = [&](int maxLength) {
            QString w;
            // bounded(n) returns values in [0, n), so lengths range from 1 to maxLength.
            const int length = 1 + int(rng.bounded(maxLength));
            for (int i = 0; i < length; ++i)
                w += alphabet.at(int(rng.bounded(alphabet.size())));
            return w;
        };
        for (int round = 0; round < 300; ++round) {
            QStringList keywords;
            // From 1 to 12 keywords; duplicates can occur, and the first index must still win.
            const int count = 1 + int(rng.bounded(12));
            for (int i = 0; i < count; ++i)
                keywords << word(4);
            KeywordMatcher matcher;
            matcher.SetKeywords(keywords);
            for (int line = 0; line < 20; ++line) {
                const QString text = word(20);
                QCOMPARE(matcher.FirstMatch(text), NaiveFirstMatch(keywords, text));
            }
        }
    }
};

QTEST_MAIN(TestKeywordMatcher)
#include "tst_keywordmatcher.moc"
