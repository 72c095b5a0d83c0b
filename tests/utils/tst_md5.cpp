/*
 * Checks three MD5 entry points against the RFC 1321 vectors and against each other: the free
 * GetMD5 on a QByteArray, CMD5's string, file and streaming Init/Update/Final calls, and CCMD5's
 * buffer digest with ToString. File digests are compared with QCryptographicHash over generated
 * data, from empty up to three 64 KiB blocks plus 17 bytes. CCMD5's value behaviour is checked as
 * well: its hex text parses back to an equal value, empty or null text equals the default, adding
 * the same value twice cancels, it can be built from raw words, and its hex parsing follows a
 * fixed rule.
 */
#include "CCMD5.h"
#include "CMD5.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

class Md5Test : public QObject {
    Q_OBJECT
private slots:
    // The test suite of RFC 1321, through all three forms.
    void rfcVectors_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty") << QByteArray("") << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("message digest") << QByteArray("message digest") << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz") << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
        QTest::newRow("alphanumeric")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
        QTest::newRow("eighty digits")
            << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
            << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
    }

    void rfcVectors()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, digest);
        // Each of the three forms must produce the same lowercase hex digest from the table.
        QCOMPARE(GetMD5(input), digest);

        CMD5 engine;
        std::string text = input.toStdString();
        QCOMPARE(QByteArray::fromStdString(engine.GetStringMD5(text)), digest);

        CCMD5 value;
        value.GenerateMD5(reinterpret_cast<unsigned char*>(input.data()), input.size());
        QCOMPARE(QByteArray::fromStdString(value.ToString()), digest);

        // Fed in pieces of awkward sizes the streaming interface gives the same digest.
        CMD5::MD5_CTX ctx;
        engine.MD5Init(&ctx);
        // Steps of 3 split each input into pieces that never line up with the 64-byte block. The
        // 80-digit row, for example, is fed as 26 pieces of 3 and one of 2. qMin keeps the last
        // piece from reaching past the end.
        for (int i = 0; i < input.size(); i += 3)
            engine.MD5Update(&ctx, reinterpret_cast<unsigned char*>(input.data() + i), unsigned(qMin(3, input.size() - i)));
        unsigned char out[16];
        engine.MD5Final(out, &ctx);
        // MD5Final writes 16 raw bytes, and toHex turns them into the 32 lowercase digits the
        // table holds.
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 16).toHex(), digest);
    }

    void fileDigest_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("one block") << 64;
        // 3 * 65536 + 17 = 196625 bytes. That is not a multiple of 64, so the tail must go through
        // padding.
        QTest::newRow("across reads") << 3 * 65536 + 17;
    }

    void fileDigest()
    {
        QFETCH(int, size);
        QTemporaryDir dir;
        const QString path = dir.filePath("f.bin");
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = char(i * 31 + i / 7);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        CMD5 engine;
        std::string p = path.toStdString();
        QCOMPARE(QByteArray::fromStdString(engine.GetFileMD5(p)),
                 QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    }

    void missingFileGivesEmpty()
    {
        CMD5 engine;
        std::string p = "/nonexistent/velmar.bin";
        // An unreadable path is expected to yield an empty string rather than a digest.
        QCOMPARE(engine.GetFileMD5(p), std::string());
    }

    void digestValues()
    {
        // An empty text and a null pointer are both expected to give the same value as a
        // default-constructed CCMD5.
        QCOMPARE(CCMD5("") == CCMD5(), true);
        QCOMPARE(CCMD5(static_cast<const char*>(nullptr)) == CCMD5(), true);

        CCMD5 a;
        QByteArray abc("abc");
        a.GenerateMD5(reinterpret_cast<unsigned char*>(abc.data()), abc.size());
        const std::string text = a.ToString();
        // Round trip: the hex text from ToString must parse back to a value equal to the original.
        QVERIFY(CCMD5(text.c_str()) == a);

        CCMD5 b;
        QByteArray other("other");
        b.GenerateMD5(reinterpret_cast<unsigned char*>(other.data()), other.size());
        // Adding b twice must restore a, and adding it once must change a, so + is expected to
        // undo itself when repeated.
        QVERIFY((a + b) + b == a);
        QVERIFY(!(a + b == a));

        // 16 / sizeof(unsigned long) gives 2 words when long is 8 bytes and 4 when it is 4, so 16
        // bytes either way. The first byte in memory is 0x90, so the text must start with 9000
        // whatever the word size.
        unsigned long words[16 / sizeof(unsigned long)];
        std::memset(words, 0, sizeof words);
        reinterpret_cast<unsigned char*>(words)[0] = 0x90;
        QCOMPARE(CCMD5(words).ToString().substr(0, 4), std::string("9000"));
    }

    void hexParsingRule_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("firstBytes");
        // Each row pairs a text with the hex prefix ToString must start with. Only that prefix is
        // compared; the rest of the 16 bytes is not checked.
        QTest::newRow("upper digit ends a pair") << QByteArray("A55Aff") << QByteArray("0005ff");
        QTest::newRow("0X prefix skipped") << QByteArray("0Xab") << QByteArray("00ab");
        QTest::newRow("short text stops at its end") << QByteArray("ab1") << QByteArray("ab0100");
    }

    void hexParsingRule()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, firstBytes);
        // A heap copy of exactly the text's length, so reading past it would be caught.
        std::unique_ptr<char[]> exact(new char[size_t(text.size()) + 1]);
        std::memcpy(exact.get(), text.constData(), size_t(text.size()) + 1);
        const std::string hex = CCMD5(exact.get()).ToString();
        // firstBytes' length decides how many hex digits are compared.
        QCOMPARE(QByteArray::fromStdString(hex.substr(0, size_t(firstBytes.size()))), firstBytes);
    }
};

QTEST_GUILESS_MAIN(Md5Test)
#include "tst_md5.moc"
