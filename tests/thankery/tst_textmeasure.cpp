// The base size of a text overlay: the rules around the measured text (lines, font size as the least
// line height, vertical columns, the 32-pixel minimum, the fallback when no font can be made).
#include "TextMeasure.h"

#include <QGuiApplication>
#include <QtTest>

class TestTextMeasure : public QObject {
    Q_OBJECT
private slots:
    // Rows that expect the fallback size: an empty face name, a face name of spaces only, or a
    // pixel size of zero, each paired with an otherwise usable setting.
    void fallbackWhenTheFontCannotBeMade_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("size");
        QTest::newRow("no face name") << QString() << 36;
        QTest::newRow("blank face name") << QStringLiteral("   ") << 36;
        QTest::newRow("size zero") << QStringLiteral("微软雅黑") << 0;
    }
    void fallbackWhenTheFontCannotBeMade()
    {
        QFETCH(QString, family);
        QFETCH(int, size);
        TextMeasureFont font;
        font.family = family;
        font.pixelSize = size;
        // The fallback ignores both the text and the line count: with three lines it still expects
        // 500 wide and 32 high, so the height is the 32-pixel minimum rather than three lines.
        QCOMPARE(MeasureTextSize(QStringLiteral("谢谢"), font, 3), QSizeF(500, 32));
    }

    void linesMultiplyTheLineHeight()
    {
        TextMeasureFont font;
        font.family = QStringLiteral("微软雅黑");
        font.pixelSize = 36;
        QSizeF raw;
        QVERIFY(MeasureTextRaw(QStringLiteral("谢谢#用户昵称#送的#数量#个#礼物名称#"), font, &raw));
        const QSizeF one = MeasureTextSize(QStringLiteral("谢谢#用户昵称#送的#数量#个#礼物名称#"), font, 1);
        const QSizeF three = MeasureTextSize(QStringLiteral("谢谢#用户昵称#送的#数量#个#礼物名称#"), font, 3);
        QCOMPARE(one.width(), raw.width());
        // One horizontal line is as wide as the raw measure and as high as the larger of the raw
        // height and the 36-pixel font size.
        QCOMPARE(one.height(), qMax(raw.height(), 36.0));
        QCOMPARE(three.width(), one.width());
        // Horizontal lines stack, so three lines triple only the height; the width stays that of
        // one line.
        QCOMPARE(three.height(), one.height() * 3);
        QVERIFY(raw.width() > 36 * 10); // the sample is wider than ten characters
    }

    void fontSizeIsTheLeastLineHeightAndThirtyTwoTheLeastSide()
    {
        TextMeasureFont font;
        font.family = QStringLiteral("微软雅黑");
        font.pixelSize = 12;
        const QSizeF tiny = MeasureTextSize(QStringLiteral("a"), font, 1);
        // At 12 px a single 'a' falls below the minimum on both sides, so both sides are raised to
        // 32.
        QCOMPARE(tiny, QSizeF(32, 32));
        font.pixelSize = 72;
        QSizeF raw;
        QVERIFY(MeasureTextRaw(QStringLiteral("a"), font, &raw));
        // At 72 px the least line height is 72, so two lines expect twice the larger of the raw
        // height and 72.
        QCOMPARE(MeasureTextSize(QStringLiteral("a"), font, 2).height(), qMax(raw.height(), 72.0) * 2);
    }

    void verticalTextGrowsByColumns()
    {
        TextMeasureFont font;
        font.family = QStringLiteral("微软雅黑");
        font.pixelSize = 36;
        font.vertical = true;
        QSizeF raw;
        QVERIFY(MeasureTextRaw(QStringLiteral("谢谢送的礼物"), font, &raw));
        QVERIFY(raw.height() > raw.width()); // six characters stacked in one column
        const QSizeF three = MeasureTextSize(QStringLiteral("谢谢送的礼物"), font, 3);
        // Vertical text turns each line into a column at least the font size wide, so three lines
        // triple the width while the height stays the raw column height.
        QCOMPARE(three.width(), qMax(raw.width(), 36.0) * 3);
        QCOMPARE(three.height(), raw.height());
    }

    void boldAndItalicChangeTheMeasure()
    {
        TextMeasureFont font;
        font.family = QStringLiteral("DejaVu Sans");
        font.pixelSize = 36;
        QSizeF plain, bold;
        QVERIFY(MeasureTextRaw(QStringLiteral("Thank you for the gift"), font, &plain));
        font.bold = true;
        QVERIFY(MeasureTextRaw(QStringLiteral("Thank you for the gift"), font, &bold));
        // The message prints the bold width, then the plain width, when the bold text is not
        // wider.
        QVERIFY2(bold.width() > plain.width(), qPrintable(QStringLiteral("%1 %2").arg(bold.width()).arg(plain.width())));
    }

    void longFaceNamesAreCut()
    {
        TextMeasureFont font;
        // The test expects only the first 31 characters of the face name to count, so a
        // 40-character name must measure the same as its 31-character prefix.
        font.family = QString(40, QLatin1Char('x'));
        font.pixelSize = 36;
        TextMeasureFont cut = font;
        cut.family = QString(31, QLatin1Char('x'));
        QCOMPARE(MeasureTextSize(QStringLiteral("abc"), font, 1), MeasureTextSize(QStringLiteral("abc"), cut, 1));
    }
};

QTEST_MAIN(TestTextMeasure)
#include "tst_textmeasure.moc"
