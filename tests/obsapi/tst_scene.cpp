/*
 * Tests Scene, its SceneItems and the global API against a registered "Probe" image source class.
 * The probe fills its rectangle with a colour from its data element, and its config callback
 * writes a colour and a 20×20 placement when it confirms. The globals record how often
 * UpdateSettings and the config callback run, and with which creating flag. The tests cover adding
 * and removing items, the config dialog, deferred re-creation, draw order, saving and loading,
 * unique names, and the scene that the API exposes.
 */
#include "APIInterface.h"
#include "Alloc.h"
#include "GraphicsSystem.h"
#include "Scene.h"
#include "XConfig.h"
#include "XElement.h"

#include <QtTest>

namespace {

// Counts UpdateSettings calls made after construction; the constructor resets it to zero.
int g_updates = 0;
// Decides what ConfigProbe answers; a test that sets it to false must set it back to true.
bool g_configAnswer = true;
int g_configCalls = 0;
bool g_lastCreatingFlag = false;

// A source that fills its rectangle with the colour in its "data" ("colour", hex).
class ProbeSource : public ImageSource {
public:
    explicit ProbeSource(XElement* data)
        : data_(data)
    {
        // The texture must exist before UpdateSettings, which refills it.
        texture_.reset(new Texture(QImage(1, 1, QImage::Format_ARGB32)));
        UpdateSettings();
        // The count restarts here, so a test sees only the calls the host makes after it creates
        // the source.
        g_updates = 0;
    }
    void UpdateSettings() override
    {
        ++g_updates;
        QImage pixel(1, 1, QImage::Format_ARGB32);
        // A missing "colour" key gives opaque white.
        pixel.fill(QColor::fromRgba(data_->GetHex(L"colour", 0xFFFFFFFF)));
        texture_->SetQImage(pixel);
    }
    void Render(const Vect2& pos, const Vect2& size) override
    {
        // Stretches the 1×1 texture over the whole item rectangle, from pos to pos + size.
        GS->DrawSprite(texture_.get(), 0xFFFFFFFF, pos.x, pos.y, pos.x + size.x, pos.y + size.y);
    }
    // The natural size, which an item reports while no size has been placed.
    Vect2 GetSize() const override { return Vect2(10, 10); }

private:
    XElement* data_;
    std::unique_ptr<Texture> texture_;
};

ImageSource* OBS_STDCALL CreateProbe(XElement* data)
{
    return new ProbeSource(data);
}

// Confirms by writing a green colour into "data", creating that element if needed, and a 20×20
// placement. It returns the global answer, and on refusal it writes nothing.
bool OBS_STDCALL ConfigProbe(XElement* element, bool creating)
{
    ++g_configCalls;
    g_lastCreatingFlag = creating;
    if (g_configAnswer) {
        XElement* data = element->GetElement(L"data");
        if (!data)
            data = element->CreateElement(L"data");
        data->SetHex(L"colour", 0xFF00FF00);
        element->SetFloat(L"cx", 20.0f);
        element->SetFloat(L"cy", 20.0f);
    }
    return g_configAnswer;
}

} // namespace

class TestScene : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Registers the class on the global API, which the later tests find by name in any letter
        // case.
        API->RegisterImageSourceClass(L"Probe", L"探针", CreateProbe, ConfigProbe);
    }

    void registrationIsCaseInsensitiveAndReplaces()
    {
        // A local APIInterface keeps this test's classes apart from the global API.
        APIInterface api;
        api.RegisterImageSourceClass(L"Pollmark", L"弹幕投票", CreateProbe, ConfigProbe);
        // The same name in other letters replaces the entry, so flag 1 and the null configProc
        // win.
        api.RegisterImageSourceClass(L"POLLMARK", L"again", CreateProbe, nullptr, 1);
        QCOMPARE(api.GetImageSourceClasses().size(), size_t(1));
        const ImageSourceClass* cls = api.GetImageSourceClass(L"pollmark");
        QVERIFY(cls);
        QCOMPARE(cls->flag, 1);
        QVERIFY(cls->configProc == nullptr);
        QVERIFY(api.GetImageSourceClass(L"Thankery") == nullptr);
    }

    void reinitMakesTheSourceAnewOnTheNextFrame()
    {
        XElement root(L"scene");
        Scene scene(&root);
        SceneItem* item = scene.AddSource(L"probe", L"p", false);
        SceneItem* other = scene.AddSource(L"probe", L"q", false);
        item->GetElement()->SetFloat(L"cx", 30.0f); // written while the item was live, not re-read yet
        item->GetElement()->SetFloat(L"cy", 40.0f);
        ImageSource* before = item->GetSource();
        const long blocks = MainAllocator->LiveBlocks();
        QVERIFY(scene.ReinitSceneItem(item));
        // A second request for the same item is merged with the first, so the count stays at 1.
        QVERIFY(scene.ReinitSceneItem(item)); // asked twice, made anew once
        // The old source stays live until Preprocess, because the one asking for re-creation may
        // be that source.
        QCOMPARE(item->GetSource(), before); // deferred: the caller may be that very source
        QCOMPARE(scene.PendingReinits(), 1u);
        scene.Preprocess();
        QCOMPARE(scene.PendingReinits(), 0u);
        QVERIFY(item->GetSource());
        // The old source is freed and one new one is made, so the number of live blocks is
        // unchanged.
        QCOMPARE(MainAllocator->LiveBlocks(), blocks); // the old one freed, one new
        // The 30×40 written while the old source was live is read when the new one is made.
        QCOMPARE(item->GetSize(), Vect2(30, 40));      // placement re-read
        QCOMPARE(scene.GetSceneItem(L"q"), other);

        // An item removed while waiting is simply dropped.
        QVERIFY(scene.ReinitSceneItem(other));
        // Removing an item that waits for re-creation also drops its request.
        QVERIFY(scene.RemoveSceneItem(other));
        QCOMPARE(scene.PendingReinits(), 0u);
        scene.Preprocess();
        QCOMPARE(scene.NumSceneItems(), 1u);

        Scene elsewhere(&root);
        // A scene refuses items that it does not own.
        QVERIFY(!elsewhere.ReinitSceneItem(item)); // not an item of that scene
    }

    void addingWithoutDialogCreatesElementAndSource()
    {
        XElement root(L"scene");
        Scene scene(&root);
        const long blocks = MainAllocator->LiveBlocks();
        SceneItem* item = scene.AddSource(L"probe", L"p", false);
        QVERIFY(item);
        // The probe is allocated through MainAllocator, which adds exactly one live block.
        QCOMPARE(MainAllocator->LiveBlocks(), blocks + 1); // the source came from the host allocator
        XElement* element = scene.GetSourcesElement()->GetElement(L"p");
        QCOMPARE(item->GetElement(), element);
        // The lookup name "probe" is stored under the registered spelling "Probe".
        QCOMPARE(QString::fromWCharArray(element->GetString(L"class")), QStringLiteral("Probe"));
        QVERIFY(element->GetElement(L"data"));
        QCOMPARE(item->GetSize(), Vect2(10, 10)); // natural size while none is placed
        QVERIFY(scene.RemoveSceneItem(item));
        // Removing the item frees its source and deletes its element from sources.
        QCOMPARE(MainAllocator->LiveBlocks(), blocks);
        QCOMPARE(scene.GetSourcesElement()->NumElements(), 0u);
    }

    void dialogAnswerDecidesCreation_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("confirmed") << true;
        QTest::newRow("refused") << false;
    }
    void dialogAnswerDecidesCreation()
    {
        QFETCH(bool, answer);
        XElement root(L"scene");
        Scene scene(&root);
        g_configAnswer = answer;
        g_configCalls = 0;
        SceneItem* item = scene.AddSource(L"Probe", L"p", true);
        // The answer is reset before the checks, so a failing check cannot leave later tests
        // refusing.
        g_configAnswer = true;
        QCOMPARE(g_configCalls, 1);
        QVERIFY(g_lastCreatingFlag);
        QCOMPARE(item != nullptr, answer);
        // A refused dialog must leave no element behind.
        QCOMPARE(scene.GetSourcesElement()->NumElements(), answer ? 1u : 0u);
        if (answer) {
            // Exactly one call: the constructor's own call was reset, so this one is the host's
            // call after the dialog.
            QCOMPARE(g_updates, 1); // the host calls UpdateSettings after a confirmed dialog
            QCOMPARE(item->GetSize(), Vect2(20, 20));
        }
    }

    void editingCallsUpdateSettingsAndRereadsPlacement()
    {
        XElement root(L"scene");
        Scene scene(&root);
        SceneItem* item = scene.AddSource(L"Probe", L"p", false);
        g_updates = 0;
        // Editing an existing item calls the config callback with creating false.
        QVERIFY(scene.ConfigureItem(item));
        QVERIFY(!g_lastCreatingFlag);
        QCOMPARE(g_updates, 1);
        QCOMPARE(item->GetSize(), Vect2(20, 20));
    }

    void topItemIsDrawnLastAndOrderIsSaved()
    {
        XElement root(L"scene");
        Scene scene(&root);
        SceneItem* red = scene.AddSource(L"Probe", L"red", false);
        red->GetElement()->GetElement(L"data")->SetHex(L"colour", 0xFFFF0000);
        red->GetSource()->UpdateSettings();
        // The newest item goes to index 0, the top, and the top item is drawn last.
        SceneItem* blue = scene.AddSource(L"Probe", L"blue", false); // newest goes on top
        blue->GetElement()->GetElement(L"data")->SetHex(L"colour", 0xFF0000FF);
        blue->GetSource()->UpdateSettings();
        QCOMPARE(scene.GetSceneItemIndex(blue), 0);

        GraphicsSystem gs(10, 10);
        GS = &gs;
        auto centre = [&]() {
            gs.BeginFrame(0xFF000000);
            scene.Render();
            gs.EndFrame();
            return gs.GetCanvas().pixel(5, 5);
        };
        // Both items cover the whole 10×10 canvas at their natural size, so the centre shows the
        // top one.
        QCOMPARE(centre(), qRgb(0, 0, 255));
        scene.GetSceneItem(L"red")->MoveToTop();
        QCOMPARE(centre(), qRgb(255, 0, 0));
        // The new order is saved too: red is now the first child of sources.
        QCOMPARE(QString::fromWCharArray(scene.GetSourcesElement()->GetElementByID(0)->GetName()),
            QStringLiteral("red"));
        // A hidden item is skipped, so blue shows again even though red is on top.
        red->SetRender(false);
        QCOMPARE(centre(), qRgb(0, 0, 255));
        GS = nullptr;
    }

    void savedSceneLoadsTheSameItems()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scene.json"));
        {
            XConfig config;
            config.Open(path);
            Scene scene(config.GetRootElement()->CreateElement(L"scene"));
            scene.AddSource(L"Probe", L"a", false)->SetPos(Vect2(3, 4));
            scene.AddSource(L"Probe", L"b", false)->SetSize(Vect2(30, 40));
            config.GetRootElement()->GetElement(L"scene")->GetElement(L"sources")->CreateElement(L"unknown")->SetString(
                L"class", L"NotLoaded");
            QVERIFY(config.Save());
        }
        XConfig config;
        QVERIFY(config.Open(path));
        Scene scene(config.GetRootElement()->GetElement(L"scene"));
        // Only the two probe items load; the unknown class gives no item.
        QCOMPARE(scene.LoadSources(), 2u);
        // The saved order is kept: b, added last, is still on top.
        QCOMPARE(QString::fromWCharArray(scene.GetSceneItem(0u)->GetName()), QStringLiteral("b"));
        QCOMPARE(scene.GetSceneItem(L"a")->GetPos(), Vect2(3, 4));
        QCOMPARE(scene.GetSceneItem(L"b")->GetSize(), Vect2(30, 40));
        // The unloaded element stays in sources, so a later save does not lose it.
        QCOMPARE(scene.GetSourcesElement()->NumElements(), 3u); // the unknown class is kept
    }

    void apiGivesTheCurrentSceneAndItsItems()
    {
        XElement root(L"scene");
        Scene scene(&root);
        scene.AddSource(L"Probe", L"手机投屏插件", false);
        API->SetScene(&scene);
        QCOMPARE(API->GetSceneElement(), &root);
        QVERIFY(API->GetSceneElement()->GetElement(L"sources"));
        QVERIFY(API->GetScene()->GetSceneItem(L"手机投屏插件"));
        API->LockScene();
        // Locking twice on the same thread must not deadlock; each lock needs its own unlock.
        API->LockScene(); // recursive
        API->UnlockScene();
        API->UnlockScene();
        API->SetScene(nullptr);
        QVERIFY(API->GetSceneElement() == nullptr);
    }

    void uniqueNamesForSecondItems()
    {
        XElement root(L"scene");
        Scene scene(&root);
        // A null name makes the scene take the class's display name, and a second item of that
        // class gets " 2" after it.
        scene.AddSource(L"Probe", nullptr, false);
        SceneItem* second = scene.AddSource(L"Probe", nullptr, false);
        QCOMPARE(QString::fromWCharArray(second->GetName()), QStringLiteral("探针 2"));
    }
};

QTEST_MAIN(TestScene)
#include "tst_scene.moc"
