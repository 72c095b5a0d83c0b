// Chat payloads into Qt objects: the direct builder (straight into Qt's JSON storage) must give
// exactly the object Qt's own parser gives, down to the flags and reference counts of its storage,
// and the portable one the same wherever QJsonObject's interface can hold it; either object Qt can
// then look up, copy and change as any other.
#include "ChatJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using Builder = ChatJson::Builder;

QJsonObject Build(Builder builder, const QByteArray& text)
{
    QJsonObject object;
    if (!ChatJson::ParseObjectWith(builder, text.constData(), size_t(text.size()), &object))
        qWarning("not parsed: %s", text.left(80).constData());
    return object;
}

QByteArray Compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

/// Every key found by each kind of lookup (QJsonObject searches its sorted keys), with its value.
void CheckLookups(const QJsonObject& object, const QJsonObject& expected)
{
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QString key = it.key();
        QVERIFY2(object.contains(key), qPrintable(key));
        QCOMPARE(object.value(key), it.value());
        QCOMPARE(object.value(QStringView(key)), it.value());
        if (key == QLatin1String(key.toLatin1()))
            QCOMPARE(object.value(QLatin1String(key.toLatin1())), it.value());
        if (it.value().isObject())
            CheckLookups(object.value(key).toObject(), it.value().toObject());
    }
    QVERIFY(!object.contains(QStringLiteral("no such key")));
}

QByteArray Nested(int depth)
{
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += R"({"k":[)";
    text += "0";
    for (int i = 0; i < depth; ++i)
        text += "]}";
    return text;
}

QByteArray ManyKeys(int count)
{
    QByteArray text = "{";
    for (int i = count - 1; i >= 0; --i)
        text += "\"key" + QByteArray::number(i) + "\":" + QByteArray::number(i) + (i ? "," : "}");
    return text;
}

} // namespace

class TestChatJson : public QObject {
    Q_OBJECT

private slots:
    void directBuilderInUse()
    {
        // On the Qt this kit is built for, the fast builder passed its check against Qt's parser.
        QVERIFY(ChatJson::DirectBuilderUsable());
    }

    // Payloads without a repeated key: Qt's own parser is sound there and is the reference.
    void sameAsQt_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("portableToo");
        QTest::newRow("chat line") << QByteArray(
            R"({"cmdid":"chatmessage","content":"主播好 hello","fromname":"观众","fromuid":123,"level":3,"guard":0})")
                                   << true;
        QTest::newRow("gift with nested data") << QByteArray(
            R"({"cmdid":"Gift.Display","data":{"roomid":9,"nickname":"x","count":2,"pid":5},"gift":{"price":10}})")
                                               << true;
        QTest::newRow("keys in byte order, not in arrival order")
            << QByteArray(R"({"b":1,"a":2,"B":3,"_":4,"aa":5,"é":6,"z":7,"":8,"弹":9})") << true;
        // Qt's parser orders keys by their UTF-8 bytes, QJsonObject::insert by UTF-16 units: the
        // two orders differ between U+E000..U+FFFF and what lies past U+FFFF.
        QTest::newRow("keys whose UTF-8 and UTF-16 orders differ")
            << QByteArray("{\"\xef\xbf\xbf\":1,\"\xf0\x90\x80\x80\":2,\"\xee\x80\x80\":3}") << false;
        QTest::newRow("numbers") << QByteArray(
            R"({"i":-7,"min":-9223372036854775808,"big":18446744073709551615,"f":1.5,"e":1E2,"one":1.0,)"
            R"("tiny":5e-324,"huge":1.7976931348623157e308,"zero":-0.0,"i62":4611686018427387904.0,)"
            R"("i63":9223372036854775808,"neg":-5.0,"e300":1e300})")
                                 << true;
        // Qt 5.15's QJsonObject::insert passes numbers through a double, so the portable builder
        // cannot keep these exact; the direct one does, as Qt's parser.
        QTest::newRow("integers past 2^53")
            << QByteArray(R"({"max":9223372036854775807,"p53":9007199254740993,"a":[-9007199254740993]})") << false;
        // Found by the fuzzer: a negative integer past 2^53 beside other extremes.
        QTest::newRow("fuzzer: negative past 2^53") << QByteArray(R"({"slevel":-214748364847483648})") << false;
        QTest::newRow("fuzzer: whole chat line")
            << QByteArray(R"({"cmdid":"chatmecsage","content":12,"fromname":null,"fromuid":3000000000,"level":2.5,"pos":"7","slevel":-214748364847483648,"data":{"pid":"5","count":1e300,"uid":4294967296,"nickname":"\u5f39"},"gift":null,"msg":["m"],"publishUrls":["a",7,2.5],"c":["1.2.3.4",5]})") << false;
        QTest::newRow("escapes and control characters") << QByteArray(
            "{\"q\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"u\":\"\\u5f39\\u00e9\\ud83d\\ude00\","
            "\"nul\":\"a\\u0000b\",\"k\\n\":1}") << true; // not a raw string: moc misreads \" in one
        QTest::newRow("UTF-8 text") << QByteArray("{\"t\":\"\xe5\xbc\xb9\xe5\xb9\x95 \xf0\x9f\x98\x80\"}") << true;
        QTest::newRow("values of every kind in an array")
            << QByteArray(R"({"a":[1,-1,2.5,"s","弹",true,false,null,{},[],{"k":"v"},[[1]]]})") << true;
        QTest::newRow("empty containers") << QByteArray(R"({"o":{},"a":[],"s":""})") << true;
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("forty keys") << ManyKeys(40) << true;
        QTest::newRow("nested 200 deep") << Nested(200) << true;
        QTest::newRow("white space") << QByteArray(" \n{ \"a\" :\t[ 1 , 2 ] , \"b\" : { } }\r\n") << true;
    }

    void sameAsQt()
    {
        QFETCH(QByteArray, text);
        QJsonParseError error;
        const QJsonObject expected = QJsonDocument::fromJson(text, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QFETCH(bool, portableToo);
        for (const Builder builder : {Builder::Direct, Builder::Portable}) {
            if (builder == Builder::Portable && !portableToo)
                continue;
            const QJsonObject object = Build(builder, text);
            QCOMPARE(object, expected);
            QCOMPARE(object.keys(), expected.keys());
            QCOMPARE(Compact(object), Compact(expected));
            // Integers stay integers, other numbers doubles, as Qt keeps them.
            QCOMPARE(object.toVariantMap(), expected.toVariantMap());
            CheckLookups(object, expected);
        }
        // The same storage: element kinds and flags (ASCII marks, empty containers), container
        // reference counts.
        QCOMPARE(ChatJson::DirectBuilderDifference(text), QString());
    }

    // What QJsonObject's interface cannot hold the portable builder gives as that interface does:
    // integers past 2^53 through a double, keys in UTF-16 order; every key is still found.
    void portableAsTheInterfaceHoldsIt_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QVariantList>("values");
        QTest::newRow("integers past 2^53")
            << QByteArray(R"({"p53":9007199254740993,"n53":-9007199254740995})")
            << QStringList{QStringLiteral("n53"), QStringLiteral("p53")}
            << QVariantList{qint64(-9007199254740996), qint64(9007199254740992)};
        QTest::newRow("keys past U+FFFF before U+FFFF")
            << QByteArray("{\"\xef\xbf\xbf\":1,\"\xf0\x90\x80\x80\":2}")
            << QStringList{QString::fromUtf8("\xf0\x90\x80\x80"), QString::fromUtf8("\xef\xbf\xbf")}
            << QVariantList{qint64(2), qint64(1)};
    }

    void portableAsTheInterfaceHoldsIt()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, keys);
        QFETCH(QVariantList, values);
        const QJsonObject object = Build(Builder::Portable, text);
        QCOMPARE(object.keys(), keys);
        for (int i = 0; i < keys.size(); ++i) {
            QVERIFY2(object.contains(keys.at(i)), qPrintable(keys.at(i)));
            QCOMPARE(object.toVariantMap().value(keys.at(i)), values.at(i));
        }
    }

    void repeatedKeysKeepTheLastValue_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("first value an object") << QByteArray(R"({"a":{"b":1},"a":2})") << QByteArray(R"({"a":2})");
        QTest::newRow("three times, among others") << QByteArray(R"({"x":[1],"k":1,"a":0,"k":"two","k":{"three":3}})")
                                                   << QByteArray(R"({"a":0,"k":{"three":3},"x":[1]})");
        QTest::newRow("inside an array's object")
            << QByteArray(R"({"l":[{"d":[1],"d":[2]},{"d":3}]})") << QByteArray(R"({"l":[{"d":[2]},{"d":3}]})");
        QByteArray many = "{";
        for (int i = 0; i < 30; ++i)
            many += "\"k" + QByteArray::number(i % 10) + "\":" + QByteArray::number(i) + ',';
        many.chop(1);
        many += '}';
        QTest::newRow("thirty fields, ten keys")
            << many
            << QByteArray(R"({"k0":20,"k1":21,"k2":22,"k3":23,"k4":24,"k5":25,"k6":26,"k7":27,"k8":28,"k9":29})");
    }

    void repeatedKeysKeepTheLastValue()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, kept);
        const QJsonObject expected = QJsonDocument::fromJson(kept).object();
        for (const Builder builder : {Builder::Direct, Builder::Portable}) {
            const QJsonObject object = Build(builder, text);
            QCOMPARE(Compact(object), kept);
            CheckLookups(object, expected);
        }
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("cut short") << QByteArray(R"({"cmdid":)");
        QTest::newRow("trailing text") << QByteArray(R"({"a":1} x)");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xff\"}");
        QTest::newRow("integer past 64 bits") << QByteArray(R"({"a":18446744073709551616})");
        QTest::newRow("empty text") << QByteArray();
    }

    void refused()
    {
        QFETCH(QByteArray, text);
        for (const Builder builder : {Builder::Direct, Builder::Portable}) {
            QJsonObject object{{QStringLiteral("stale"), 1}};
            QVERIFY(!ChatJson::ParseObjectWith(builder, text.constData(), size_t(text.size()), &object));
            QVERIFY(object.isEmpty());
        }
    }

    // A built object is Qt's from then on: changed, copied and shared as any other, each copy
    // keeping its own contents.
    void changesAfterBuildingAsQtsOwn()
    {
        const QByteArray text =
            R"({"content":"hi","data":{"count":2,"list":[1,"x"],"none":{}},"fromuid":7,"name":"弹幕","z":null,)"
            R"("l":[]})";
        QJsonObject expected = QJsonDocument::fromJson(text).object();
        QJsonObject object = Build(Builder::Direct, text);
        const QJsonObject untouched = object;

        const auto change = [](QJsonObject& o) {
            o.insert(QStringLiteral("added"), QStringLiteral("new 文本"));
            o.insert(QStringLiteral("content"), QJsonArray{1, 2});
            o.remove(QStringLiteral("fromuid"));
            QJsonObject data = o.value(QStringLiteral("data")).toObject();
            data[QStringLiteral("count")] = 3;
            QJsonArray list = data.value(QStringLiteral("list")).toArray();
            list.append(QStringLiteral("more"));
            list.removeFirst();
            data[QStringLiteral("list")] = list;
            QJsonObject none = data.value(QStringLiteral("none")).toObject(); // empty: no storage yet
            none.insert(QStringLiteral("now"), 1);
            data[QStringLiteral("none")] = none;
            QJsonArray empty = o.value(QStringLiteral("l")).toArray();
            empty.append(QStringLiteral("first"));
            o[QStringLiteral("l")] = empty;
            o[QStringLiteral("data")] = data;
            o.take(QStringLiteral("z"));
            for (int i = 0; i < 50; ++i) // enough churn for Qt to compact the storage
                o.insert(QStringLiteral("name"), QString(i, QLatin1Char('n')));
        };
        change(object);
        change(expected);
        QCOMPARE(Compact(object), Compact(expected));
        CheckLookups(object, expected);
        QCOMPARE(Compact(untouched), Compact(QJsonDocument::fromJson(text).object()));

        QJsonObject copy = untouched;
        copy.insert(QStringLiteral("content"), QStringLiteral("changed"));
        QCOMPARE(untouched.value(QStringLiteral("content")).toString(), QStringLiteral("hi"));
        const QJsonObject nested = untouched.value(QStringLiteral("data")).toObject();
        QCOMPARE(nested.value(QStringLiteral("list")).toArray().at(1).toString(), QStringLiteral("x"));
    }

    // Objects, arrays and strings built here are freed with the last object holding them, repeated
    // keys included (LeakSanitizer checks it in the sanitizer build).
    void nothingLeftBehind()
    {
        const QByteArray text = R"({"a":{"b":[1,{"c":"x"}]},"a":{"d":[]},"l":[[{"e":{}}]],"s":"弹幕"})";
        qint64 sum = 0;
        for (int i = 0; i < 20000; ++i) {
            QJsonObject object = Build(Builder::Direct, text);
            QJsonObject copy = object;
            copy.insert(QStringLiteral("n"), i);
            sum += copy.size() + object.value(QStringLiteral("a")).toObject().size();
        }
        QCOMPARE(sum, qint64(20000) * (4 + 1));
#if defined(__SANITIZE_ADDRESS__)
        QCOMPARE(__lsan_do_recoverable_leak_check(), 0);
#endif
    }
};

QTEST_GUILESS_MAIN(TestChatJson)
#include "tst_chatjson.moc"
