/*
 * Tests the typed key/value tree with child elements. Ints and floats must read back exactly, and
 * text written by other tools must parse only when it is in range and finite. It also covers hex
 * colours, defaults for missing keys, wide strings, and children found by name or index, moved and
 * removed. JSON round trips and merges complete the set. Each data-driven slot pairs a _data table
 * with a check that reads one row at a time through QFETCH.
 */
#include "XElement.h"

#include <QtTest>

#include <cfloat>

class TestXElement : public QObject {
    Q_OBJECT
private slots:
    void intsReadBackUnchanged_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -1;
        // INT_MAX and INT_MIN check that both ends of the int range read back unchanged.
        QTest::newRow("largest") << INT_MAX;
        QTest::newRow("smallest") << INT_MIN;
    }
    void intsReadBackUnchanged()
    {
        QFETCH(int, value);
        XElement e(L"e");
        e.SetInt(L"n", value);
        // The default 7 is none of the row values, so a read that fell back to it fails the
        // compare.
        QCOMPARE(e.GetInt(L"n", 7), value);
    }

    // Scene files are edited by hand and by other tools: text that is no int in range must give the
    // caller's default, never a wrapped or saturated value.
    void intsFromForeignText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        // Fractions are cut off (2.9 gives 2), and exponent notation is accepted when the result
        // fits in an int.
        QTest::newRow("decimal fraction truncates") << "2.9" << 2;
        QTest::newRow("exponent in range") << "1e3" << 1000;
        // Out-of-range text gives the default 7, never a clamped value. 1e10 and -3e9 lie outside
        // 32 bits, and 2147483648.0 is exactly one past INT_MAX.
        QTest::newRow("too large") << "1e10" << 7;
        QTest::newRow("too small") << "-3e9" << 7;
        QTest::newRow("just past the largest") << "2147483648.0" << 7;
        // nan and both infinities also give the default.
        QTest::newRow("not a number") << "nan" << 7;
        QTest::newRow("infinity") << "inf" << 7;
        QTest::newRow("negative infinity") << "-inf" << 7;
        QTest::newRow("word") << "big" << 7;
    }
    void intsFromForeignText()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        XElement e(L"e");
        // SetString stores the raw text, so GetInt must parse it as foreign input.
        e.SetString(L"n", text.toStdWString().c_str());
        QCOMPARE(e.GetInt(L"n", 7), expected);
    }

    void floatsReadBackBitIdentical_data()
    {
        QTest::addColumn<float>("value");
        QTest::newRow("twice an image width") << 696.0f;
        QTest::newRow("a tenth") << 0.1f;
        QTest::newRow("a third") << 1.0f / 3.0f;
        // FLT_MIN is the smallest normal float and FLT_MAX the largest, so the stored text must
        // keep every bit at both ends.
        QTest::newRow("tiny") << FLT_MIN;
        QTest::newRow("huge") << FLT_MAX;
        QTest::newRow("negative") << -1234.5678f;
    }
    void floatsReadBackBitIdentical()
    {
        QFETCH(float, value);
        XElement e(L"e");
        e.SetFloat(L"f", value);
        const float back = e.GetFloat(L"f", 0.0f);
        // memcmp compares the bits, whereas QCOMPARE on floats would also accept a value that is
        // merely close.
        QCOMPARE(memcmp(&back, &value, sizeof value), 0);
    }

    // Positions and sizes of scene items are floats: text that no finite float holds gives the
    // caller's default instead of an infinity or NaN that would reach the drawing.
    void floatsFromForeignText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("expected");
        QTest::newRow("decimal") << "2.5" << 2.5f;
        // Nine significant digits are enough to name FLT_MAX exactly, so this text must read back
        // as FLT_MAX itself.
        QTest::newRow("nine digits of the largest float") << "3.40282347e+38" << FLT_MAX;
        // 1e39 is beyond FLT_MAX even though a double holds it. It gives the default, as do 1e300
        // and -1e300, which no float holds.
        QTest::newRow("past the largest float") << "1e39" << 7.0f;
        QTest::newRow("past every float") << "1e300" << 7.0f;
        QTest::newRow("negative, past every float") << "-1e300" << 7.0f;
        QTest::newRow("not a number") << "nan" << 7.0f;
        QTest::newRow("infinity") << "inf" << 7.0f;
        // Underflow is not treated as an error: a value below the smallest denormal reads as 0,
        // not as the default.
        QTest::newRow("below the smallest denormal") << "1e-300" << 0.0f;
        QTest::newRow("word") << "wide" << 7.0f;
    }
    void floatsFromForeignText()
    {
        QFETCH(QString, text);
        QFETCH(float, expected);
        XElement e(L"e");
        e.SetString(L"f", text.toStdWString().c_str());
        QCOMPARE(e.GetFloat(L"f", 7.0f), expected);
    }

    void hexColourReadsBackAsIntAndHex()
    {
        XElement e(L"e");
        // The colour is stored as text with a 0x prefix and upper-case digits, as the string read
        // below shows.
        e.SetHex(L"color", 0xFFDEDE00u);
        QCOMPARE(QString::fromWCharArray(e.GetString(L"color")), QStringLiteral("0xFFDEDE00"));
        QCOMPARE(e.GetHex(L"color"), 0xFFDEDE00u);
        // GetInt reads the same text, and the result cast to DWORD must give back the stored
        // colour.
        QCOMPARE(DWORD(e.GetInt(L"color")), 0xFFDEDE00u);
    }

    void missingValuesGiveTheDefault()
    {
        XElement e(L"e");
        QCOMPARE(e.GetInt(L"opacity", 100), 100);
        QCOMPARE(e.GetFloat(L"cx", 2.5f), 2.5f);
        // Without a default, GetString gives null for a missing key; with one, it returns that
        // default.
        QVERIFY(e.GetString(L"vote_title") == nullptr);
        QCOMPARE(QString::fromWCharArray(e.GetString(L"vote_title", L"dflt")), QStringLiteral("dflt"));
    }

    void wideStringsKeepEveryCharacter()
    {
        XElement e(L"e");
        // The text mixes CJK characters, quotes and an emoji outside the basic plane, so the wide
        // round trip must keep each character, whatever the width of wchar_t.
        const QString text = QStringLiteral("弹幕发送 \"1\" 代表 无极剑圣 😀");
        e.SetQString(L"label", text);
        QCOMPARE(e.GetQString(L"label"), text);
        // Setting a key that already exists replaces its value, so the item count stays at 1.
        e.SetString(L"label", L"x");
        QCOMPARE(e.NumItems(), 1u);
    }

    void childrenByNameAndIndex()
    {
        XElement root(L"root");
        QVERIFY(root.GetElement(L"sources") == nullptr);
        XElement* sources = root.CreateElement(L"sources");
        XElement* a = sources->CreateElement(L"a");
        XElement* b = sources->CreateElement(L"b");
        // Duplicate child names are allowed, and GetElement by name returns the first one created.
        XElement* a2 = sources->CreateElement(L"a");
        QCOMPARE(sources->NumElements(), 3u);
        QCOMPARE(sources->GetElement(L"a"), a);
        QCOMPARE(sources->GetElementByID(1), b);
        QCOMPARE(sources->GetElementByID(2), a2);
        // An index one past the last child gives null.
        QVERIFY(sources->GetElementByID(3) == nullptr);
        QCOMPARE(a->GetParent(), sources);

        // Moving a2 to index 0 shifts the others up by one, so a goes from index 0 to 1.
        QVERIFY(sources->MoveElement(a2, 0));
        QCOMPARE(sources->GetElementByID(0), a2);
        QCOMPARE(sources->GetElementIndex(a), 1);
        QVERIFY(sources->RemoveElement(b));
        QCOMPARE(sources->NumElements(), 2u);
        // Removing an element that is not a child fails, and returns false.
        QVERIFY(!sources->RemoveElement(&root));
    }

    void jsonRoundTripKeepsTreeAndOrder()
    {
        XElement root(L"root");
        XElement* s = root.CreateElement(L"sources");
        XElement* v = s->CreateElement(L"投票");
        v->SetString(L"class", L"Pollmark");
        v->SetFloat(L"cx", 696.0f);
        v->CreateElement(L"data")->SetQString(L"vote_title", QStringLiteral("这一局玩什么英雄？"));
        s->CreateElement(L"second");

        XElement copy(L"copy");
        // FromJson into an element with a different name restores the children; the root's own
        // name is not checked.
        copy.FromJson(root.ToJson());
        XElement* cs = copy.GetElement(L"sources");
        QVERIFY(cs);
        QCOMPARE(cs->NumElements(), 2u);
        // Child order survives the round trip, and so do non-ASCII element names.
        QCOMPARE(QString::fromWCharArray(cs->GetElementByID(0)->GetName()), QStringLiteral("投票"));
        QCOMPARE(QString::fromWCharArray(cs->GetElementByID(1)->GetName()), QStringLiteral("second"));
        QCOMPARE(cs->GetElementByID(0)->GetFloat(L"cx"), 696.0f);
        QCOMPARE(cs->GetElementByID(0)->GetElement(L"data")->GetQString(L"vote_title"),
            QStringLiteral("这一局玩什么英雄？"));
    }

    void mergeKeepsTheChildrenItAlsoHas()
    {
        // A source holds its "data" element for its life: new settings for its item must change that
        // element, not replace it.
        XElement item(L"item");
        item.SetString(L"class", L"Speakchat");
        item.SetInt(L"stale", 1);
        XElement* data = item.CreateElement(L"data");
        data->SetInt(L"tts_speed", 60);
        item.CreateElement(L"gone")->SetInt(L"x", 1);

        XElement incoming(L"other name");
        incoming.SetString(L"class", L"Speakchat");
        incoming.CreateElement(L"data")->SetInt(L"tts_speed", 88);
        incoming.CreateElement(L"new");
        // MergeJson takes the incoming values and children but keeps the target's own name and its
        // existing child objects of the same name.
        item.MergeJson(incoming.ToJson());

        QCOMPARE(QString::fromWCharArray(item.GetName()), QStringLiteral("item"));
        // The data child is the same pointer as before, updated in place to 88.
        QCOMPARE(item.GetElement(L"data"), data);
        QCOMPARE(data->GetInt(L"tts_speed"), 88);
        // Values and children that the incoming tree lacks are dropped, leaving only data and new.
        QVERIFY(!item.HasItem(L"stale"));
        QVERIFY(!item.GetElement(L"gone"));
        QVERIFY(item.GetElement(L"new"));
        QCOMPARE(item.NumElements(), 2u);
        // The children compare equal as JSON, so both their order and their content follow the
        // incoming tree.
        QCOMPARE(item.ToJson().value(QStringLiteral("elements")), incoming.ToJson().value(QStringLiteral("elements")));
    }
};

QTEST_GUILESS_MAIN(TestXElement)
#include "tst_xelement.moc"
