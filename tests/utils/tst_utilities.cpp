/*
 * Unit tests for the shared helper functions. They cover typed readers that take a member from a
 * QJsonObject with a fallback, number and text conversions, UTF-8, wide and local code page
 * conversions, IPv4 formatting, Version parsing and ordering, ClearDir, CloseProgress and the
 * system name queries. Most cases are data-driven rows whose expected result is written as text,
 * so each reader or comparison is checked against one table. The encoding test switches the locale
 * codec and restores it afterwards. The process test launches real sleeping processes and ends
 * them itself.
 */
#include "Conversions.h"
#include "JsonReaders.h"
#include "SystemInfo.h"
#include "Version.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <stdexcept>

class UtilitiesTest : public QObject {
    Q_OBJECT
private:
    // One object holds each JSON type plus strings that look like numbers or booleans. Each reader
    // row can then pick a member whose type does or does not match.
    static QJsonObject sample()
    {
        return QJsonDocument::fromJson(R"({"s":"text","n":12,"f":12.5,"ns":"12","bad":"x1","b":true,
            "bs":"true","b1":"1","o":{"k":1},"a":[1,2],"z":0})").object();
    }

private slots:
    void jsonReaders_data()
    {
        // Results are compared as text: ints in decimal, bools as 1 or 0, objects and arrays as
        // compact JSON. The fallbacks passed are DEF, -1, true, {"d":1} and [0], so a row that
        // expects one of these shows that the reader fell back.
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string member") << "string" << "s" << "text";
        // The string reader does not convert: a number member gives the default DEF.
        QTest::newRow("string of a number member") << "string" << "n" << "DEF";
        QTest::newRow("missing string") << "string" << "nope" << "DEF";
        // A number or string member is converted, and a failed conversion gives 0 (12.5 and "x1"
        // both do). A bool member or a missing key gives the default -1 instead.
        QTest::newRow("int number") << "int" << "n" << "12";
        QTest::newRow("int numeric string") << "int" << "ns" << "12";
        QTest::newRow("int fraction gives 0") << "int" << "f" << "0";
        QTest::newRow("int non-numeric string gives 0") << "int" << "bad" << "0";
        QTest::newRow("int of bool gives default") << "int" << "b" << "-1";
        QTest::newRow("int missing") << "int" << "nope" << "-1";
        QTest::newRow("bool true") << "bool" << "b" << "1";
        // For bools, a JSON true, the string "1" and a number are read. The string "true" reads as
        // false, and an object falls back to the default true.
        QTest::newRow("bool string true is false") << "bool" << "bs" << "0";
        QTest::newRow("bool string 1") << "bool" << "b1" << "1";
        QTest::newRow("bool number 0") << "bool" << "z" << "0";
        QTest::newRow("bool of object gives default") << "bool" << "o" << "1";
        QTest::newRow("object") << "object" << "o" << "{\"k\":1}";
        QTest::newRow("object of array gives default") << "object" << "a" << "{\"d\":1}";
        QTest::newRow("array") << "array" << "a" << "[1,2]";
        QTest::newRow("array of string gives default") << "array" << "s" << "[0]";
    }

    void jsonReaders()
    {
        QFETCH(QString, reader);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QJsonObject obj = sample();
        QString got;
        if (reader == "string")
            got = GetJsonString(obj, key, "DEF");
        else if (reader == "int")
            got = QString::number(GetJsonInt(obj, key, -1));
        else if (reader == "bool")
            got = GetJsonBool(obj, key, true) ? "1" : "0";
        else if (reader == "object")
            got = QJsonDocument(GetJsonObject(obj, key, QJsonObject{{"d", 1}})).toJson(QJsonDocument::Compact);
        else
            got = QJsonDocument(GetJsonArray(obj, key, QJsonArray{0})).toJson(QJsonDocument::Compact);
        // Each row runs exactly one reader, chosen by name; any name not listed above falls
        // through to the array reader.
        QCOMPARE(got, expected);
    }

    void numbersAndText()
    {
        QCOMPARE(IntToString(-42), std::string("-42"));
        // The largest 64-bit unsigned value must convert without truncation, and the same value
        // must parse back in StringToUInt below.
        QCOMPARE(UintToString(18446744073709551615ull), std::string("18446744073709551615"));
        QCOMPARE(FloatToString(0.5f), std::string("0.5"));
        // Large floats are expected in exponent form, small ones in plain form with no trailing
        // zeros.
        QCOMPARE(FloatToString(1e20f), std::string("1e+20"));
        // Parsing stops at the first non-digit, so 123abc gives 123. Null, empty and non-numeric
        // text all give 0.
        QCOMPARE(StringToInt(std::string("123abc")), 123);
        QCOMPARE(StringToInt(static_cast<const char*>(nullptr)), 0);
        QCOMPARE(StringToInt(""), 0);
        QCOMPARE(StringToInt("abc"), 0);
        QCOMPARE(StringToUInt("18446744073709551615"), 18446744073709551615ull);
        QCOMPARE(StringToUInt(std::string()), 0ull);
        QCOMPARE(StringToFloat("2.5e1"), 25.0f);
        QCOMPARE(StringToFloat(static_cast<const char*>(nullptr)), 0.0f);
    }

    void encodings()
    {
        const std::string utf8 = u8"弹幕 chat ✓";
        const std::wstring wide = Utf82Unicode(utf8);
        // The wide form must hold the same characters as Qt's own UTF-8 decoding, and converting
        // back must restore the exact bytes.
        QCOMPARE(QString::fromStdWString(wide), QString::fromUtf8(utf8.c_str()));
        QCOMPARE(Unicode2Utf8(wide), utf8);
        // The local 8-bit code page is the locale's codec; with a Chinese one the chained forms give GBK.
        QTextCodec* saved = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("GBK"));
        // Under a GBK locale the chained UTF-8 to local conversion must give exactly these four
        // bytes, and the reverse must restore the UTF-8 text.
        QCOMPARE(QByteArray::fromStdString(Utf82Ascii(u8"弹幕")).toHex(), QByteArray("b5afc4bb"));
        QCOMPARE(Ascii2Utf8("\xb5\xaf\xc4\xbb"), std::string(u8"弹幕"));
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
        // With a UTF-8 locale codec, converting to the local form and back must give the original
        // text unchanged.
        QCOMPARE(Ascii2Utf8(Utf82Ascii(utf8)), utf8);
        // Restores the codec saved above, so later tests don't run under the switched locale.
        QTextCodec::setCodecForLocale(saved);
        // Empty input must give empty output rather than throw.
        QCOMPARE(Utf82Unicode(std::string()), std::wstring());

        try {
            // Bytes 0xff and 0xfe never appear in UTF-8, so the conversion must throw with exactly
            // this message.
            Utf82Unicode(std::string("\xff\xfe bad", 6));
            QFAIL("no exception");
        } catch (const std::exception& e) {
            QCOMPARE(QString(e.what()), QString("Invalid UTF-8 sequence."));
        }
        try {
            // A lone high surrogate 0xD800 has no UTF-8 form, so the conversion must throw.
            Unicode2Utf8(std::wstring(1, wchar_t(0xD800)));
            QFAIL("no exception");
        } catch (const std::exception& e) {
            QCOMPARE(QString(e.what()), QString("Error in conversion."));
        }
    }

    void ipText_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("text");
        // The address is printed most significant byte first, so 0x0A000001 becomes 10.0.0.1.
        // Negative ints are printed from their unsigned bits: -1 is all 255s, and 0xC0A80101 stays
        // 192.168.1.1.
        QTest::newRow("10.0.0.1") << int(0x0A000001) << "10.0.0.1";
        QTest::newRow("minus one") << -1 << "255.255.255.255";
        QTest::newRow("high bit") << int(0xC0A80101u) << "192.168.1.1";
        QTest::newRow("zero") << 0 << "0.0.0.0";
    }

    void ipText()
    {
        QFETCH(int, address);
        QFETCH(QString, text);
        QCOMPARE(ConvertToIPString(address), text);
    }

    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order"); // -1 a<b, 0 equal, 1 a>b
        QTest::newRow("numbered second part") << "3.2.1" << "3.1.9" << 1;
        QTest::newRow("numbered third part") << "3.2.1" << "3.2.2" << -1;
        QTest::newRow("numbered equal") << "3.2.1" << "3.2.1" << 0;
        QTest::newRow("numbered against dated compares leads") << "3.2.1" << "2018-01-01" << 1;
        // 10 must rank above 9, so the parts are compared as numbers, not as text.
        QTest::newRow("two digit major is newer") << "10.0.0" << "9.0.0" << 1;
        QTest::newRow("dated by date") << "2018-01-02" << "2018-01-01--beta" << 1;
        QTest::newRow("v form by lead") << "v4.18.01.01" << "v3.19.01.01" << 1;
        QTest::newRow("v form by date") << "v3.18.05.04" << "v3.18.06.01" << -1;
        QTest::newRow("same lead other kind is equal") << "v3.18.05.04" << "3.9.9" << 0;
        // "9" has too few parts to parse and keeps the default, which orders equal to 0.0.0.
        QTest::newRow("short text keeps default") << "9" << "0.0.0" << 0;
    }

    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        // Each row is checked through four operators. >, >= and <= are each compared with the one
        // expected order, and swapping the operands checks > from the other side.
        const Version va(a), vb(b);
        QCOMPARE(va > vb, order > 0);
        QCOMPARE(va >= vb, order >= 0);
        QCOMPARE(va <= vb, order <= 0);
        QCOMPARE(vb > va, order < 0);
    }

    void versionFromJson()
    {
        // A datetime member takes precedence over ver. With neither member, or with unparsable
        // text, the version prints as 0.0.0.
        QCOMPARE(Version(QJsonObject{{"datetime", "2019-02-03"}, {"ver", "3.1.1"}}).toString(), QString("2019-02-03"));
        QCOMPARE(Version(QJsonObject{{"ver", "3.1.1"}}).toString(), QString("3.1.1"));
        QCOMPARE(Version(QJsonObject{}).toString(), QString("0.0.0"));
        QCOMPARE(Version("9").toString(), QString("0.0.0"));
    }

    void clearDir()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("a/b");
        QVERIFY(QDir().mkpath(target + "/deep"));
        QFile f(target + "/deep/x.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // ClearDir must remove nested folders and files but leave the target directory itself in
        // place.
        QVERIFY(ClearDir(target));
        QVERIFY(QDir(target).exists());
        QVERIFY(QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        // On a path whose parents don't exist, it must create the whole chain and return true.
        QVERIFY(ClearDir(dir.filePath("new/missing/parents")));
        QVERIFY(QDir(dir.filePath("new/missing/parents")).exists());
    }

    void closeProgressEndsExactNameOnly()
    {
        QTemporaryDir dir;
        // The test needs a real sleep binary. Two copies whose names differ only by a trailing x
        // show whether CloseProgress matches the exact name or only a prefix.
        const QString sleepBin = QStandardPaths::findExecutable("sleep");
        QVERIFY(!sleepBin.isEmpty());
        // The process id in the name keeps parallel runs of this test from ending each other's
        // sleepers.
        const QString name = QStringLiteral("velmar_sleeper_%1").arg(QCoreApplication::applicationPid());
        QVERIFY(QFile::copy(sleepBin, dir.filePath(name)));
        QVERIFY(QFile::copy(sleepBin, dir.filePath(name + "x")));
        QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::ExeOwner);
        QFile::setPermissions(dir.filePath(name + "x"), QFile::ReadOwner | QFile::ExeOwner);

        QProcess target, other;
        target.start(dir.filePath(name), {"30"});
        other.start(dir.filePath(name + "x"), {"30"});
        QVERIFY(target.waitForStarted());
        QVERIFY(other.waitForStarted());

        // Only the process with the exact name must end within 5 s. The x copy must still be
        // running afterwards; it is then killed so it doesn't outlive the test.
        CloseProgress(name);
        QVERIFY(target.waitForFinished(5000));
        QCOMPARE(other.state(), QProcess::Running);
        other.kill();
        other.waitForFinished(5000);

        // Never the calling process itself, even when its name matches.
        CloseProgress(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    }

    void systemNames()
    {
        // GetFileVersion on the test binary is expected to be empty. The OS version is expected to
        // be non-empty and not start with windows.
        QVERIFY(GetFileVersion(QCoreApplication::applicationFilePath()).isEmpty());
        QVERIFY(!GetOSVersion().startsWith("windows"));
        QVERIFY(!GetOSVersion().isEmpty());
    }
};

QTEST_GUILESS_MAIN(UtilitiesTest)
#include "tst_utilities.moc"
