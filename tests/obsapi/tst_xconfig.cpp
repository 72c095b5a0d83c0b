/*
 * Tests that a config tree saved to disk reopens with the same nested elements and typed values.
 * It also tests that a file that does not parse makes Open return false, leaves the tree empty and
 * leaves the file's bytes untouched.
 */
#include "XConfig.h"

#include <QtTest>

class TestXConfig : public QObject {
    Q_OBJECT
private slots:
    void savedFileReopensWithTheSameValues()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scene.json"));
        {
            // The first config lives only in this block, so the reopen below reads what Save wrote
            // and not a live object.
            XConfig config;
            QVERIFY(config.Open(path)); // missing file: empty tree
            XElement* item = config.GetRootElement()->CreateElement(L"scene")->CreateElement(L"sources")
                                 ->CreateElement(L"vote");
            item->SetString(L"class", L"Pollmark");
            item->SetFloat(L"cy", 0.1f);
            item->SetHex(L"color", 0xDEDE00);
            QVERIFY(config.Save());
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Whatever Save writes must parse as JSON with an object at the top level.
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        QVERIFY(doc.isObject());

        XConfig again;
        QVERIFY(again.Open(path));
        XElement* item = again.GetRootElement()->GetElement(L"scene")->GetElement(L"sources")->GetElement(L"vote");
        QVERIFY(item);
        QCOMPARE(QString::fromWCharArray(item->GetString(L"class")), QStringLiteral("Pollmark"));
        // The float, string and hex values must all survive Save and Open, each read with its own
        // typed getter.
        QCOMPARE(item->GetFloat(L"cy"), 0.1f);
        QCOMPARE(item->GetHex(L"color"), DWORD(0xDEDE00));
    }

    void malformedFileIsReportedAndLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scene.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        file.close();

        XConfig config;
        // Open reports the broken text, yet the root element stays usable and has no children.
        QVERIFY(!config.Open(path));
        QCOMPARE(config.GetRootElement()->NumElements(), 0u);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{ not json"));
    }
};

QTEST_GUILESS_MAIN(TestXConfig)
#include "tst_xconfig.moc"
