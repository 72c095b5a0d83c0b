/*
 * Exercises the host's scene with the real plug-ins from the program folder. HostScene rewrites
 * the scene JSON after each add, move and remove checked here and reads it back on Open. A file it
 * cannot parse is left untouched. FrameDriver renders the scene into the global GS canvas at a set
 * rate. initTestCase must run first: it enters the private environment and program folder so the
 * plug-ins load, then creates GS, which cleanupTestCase deletes and nulls.
 */
#include "FrameDriver.h"
#include "HostScene.h"
#include "HostTestSupport.h"
#include "OBSApi.h"
#include "PluginLoader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Names of the sources in the saved file, in order.
QStringList SavedSources(const QString& path)
{
    // Scenes sit under the root's "elements"; inside each scene, the element named "sources" lists
    // the items. Each item gives "name=class", e.g. "弹幕投票=Pollmark". A missing or malformed file
    // yields an empty list.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    QStringList names;
    for (const QJsonValue& scene : root.value(QStringLiteral("elements")).toArray()) {
        for (const QJsonValue& sources : scene.toObject().value(QStringLiteral("elements")).toArray()) {
            if (sources.toObject().value(QStringLiteral("name")).toString() != QLatin1String("sources"))
                continue;
            for (const QJsonValue& source : sources.toObject().value(QStringLiteral("elements")).toArray())
                names << source.toObject().value(QStringLiteral("name")).toString() + QLatin1Char('=')
                        + source.toObject().value(QStringLiteral("values")).toObject().value(QStringLiteral("class")).toString();
        }
    }
    return names;
}

} // namespace

class TestHostScene : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object, across every test slot.
    PluginLoader loader_;

private slots:
    void initTestCase()
    {
        HostTest::InitEnvironment();
        // At least one plug-in must load; the tests need its Pollmark class.
        QVERIFY(loader_.LoadAll(HostTest::PluginDir()) >= 1);
        // The 640x360 canvas bounds the pixel checks in frameDriverRendersTheSceneAtItsRate.
        GS = new GraphicsSystem(640, 360);
    }

    void cleanupTestCase()
    {
        delete GS;
        GS = nullptr;
    }

    void everyChangeIsSavedAndReloads()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scene.json"));
        {
            HostScene scene;
            QVERIFY(scene.Open(path));
            QCOMPARE(scene.GetScene()->NumSceneItems(), 0u);
            // A second item of the same class gets " 2" appended to its name. New items go above
            // older ones, so b comes first in the saved list.
            SceneItem* a = scene.Add(QStringLiteral("Pollmark"), false);
            SceneItem* b = scene.Add(QStringLiteral("Pollmark"), false);
            QVERIFY(a && b);
            QCOMPARE(SavedSources(path), (QStringList{"弹幕投票 2=Pollmark", "弹幕投票=Pollmark"}));
            // MoveDown puts b below a, and the file reflects it at once.
            QVERIFY(scene.MoveDown(b));
            QCOMPARE(SavedSources(path), (QStringList{"弹幕投票=Pollmark", "弹幕投票 2=Pollmark"}));
            QVERIFY(!scene.MoveDown(b)); // already at the bottom
            QVERIFY(scene.MoveUp(b));
            QVERIFY(scene.Remove(a));
            QCOMPARE(SavedSources(path), (QStringList{"弹幕投票 2=Pollmark"}));
            // An unknown class yields null; the reload below finds only b, so nothing was saved
            // for it.
            QVERIFY(!scene.Add(QStringLiteral("NoSuchClass"), false));
        }
        // The first HostScene was destroyed at the closing brace. A fresh one reopening the file
        // gets b back, and API->GetScene() then returns its scene.
        HostScene again;
        QVERIFY(again.Open(path));
        QCOMPARE(again.GetScene()->NumSceneItems(), 1u);
        QCOMPARE(API->GetScene(), again.GetScene());
        QCOMPARE(QString::fromWCharArray(again.GetScene()->GetSceneItem(0u)->GetName()), QStringLiteral("弹幕投票 2"));
    }

    void unreadableFileIsNotOverwrittenByOpening()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scene.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ broken");
        file.close();
        HostScene scene;
        // Open fails on unparsable JSON yet leaves an empty scene, and the bytes on disk must not
        // change.
        QVERIFY(!scene.Open(path));
        QCOMPARE(scene.GetScene()->NumSceneItems(), 0u);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{ broken"));
    }

    void frameDriverRendersTheSceneAtItsRate()
    {
        QTemporaryDir dir;
        HostScene scene;
        // A path that does not exist yet opens as an empty scene, as in the first test.
        scene.Open(dir.filePath(QStringLiteral("scene.json")));
        scene.Add(QStringLiteral("Pollmark"), false);
        FrameDriver driver;
        driver.SetFrameRate(60);
        QSignalSpy frames(&driver, &FrameDriver::FrameRendered);
        driver.Start();
        // At 60 fps six frames take about 100 ms; the 5 s limit leaves room for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 6, 5000);
        driver.Stop();
        const int after = frames.count();
        // 100 ms would hold six frames at 60 fps, so any frame after Stop would show here.
        QTest::qWait(100);
        QCOMPARE(frames.count(), after); // stopped means stopped
        // The vote card was drawn at the origin at its natural size over the black canvas.
        const QRgb inside = GS->GetCanvas().pixel(150, 300);
        QVERIFY2(qRed(inside) > 200 && qGreen(inside) > 200, qPrintable(QString::number(inside, 16)));
        // A point to the right of the card must stay pure black, so the card was not stretched
        // over the canvas.
        QCOMPARE(GS->GetCanvas().pixel(500, 300), qRgb(0, 0, 0));
    }
};

QTEST_MAIN(TestHostScene)
#include "tst_hostscene.moc"
