// The music-title plug-in through the built library as the host uses it: exports, registration,
// the source in host memory, the configuration callback and the settings dialog, and the source
// showing a stand-in player's song on a private X server, kept in the settings across a reload.
#include "PrivateServer.h"
#include "TunebarTestSupport.h"

#include "QWarningWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using namespace TunebarTest;

namespace {

// Collects the text of every top-level QWarningWidget, so a test can tell that the plug-in raised
// a warning box; visibility is not checked, so any such widget still alive from an earlier test is
// also counted.
QStringList WarningTexts()
{
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* warning = qobject_cast<QWarningWidget*>(w))
            texts << warning->text();
    }
    return texts;
}

// Installs a fresh scene as the host's current scene for the life of one test and removes it again
// at the end.
struct SceneRig {
    SceneRig()
        : scene(std::make_unique<Scene>(&root))
    {
        API->SetScene(scene.get());
    }
    ~SceneRig()
    {
        // The host's pointer is cleared before the scene is destroyed, so the host never holds a
        // pointer to a freed scene.
        API->SetScene(nullptr);
        scene.reset();
    }
    // Declared before `scene`, so the root element is built first and destroyed last; the scene
    // gets its address in the initializer and uses it for its whole life.
    XElement root{L"scene"};
    std::unique_ptr<Scene> scene;
};

/// Ticks `source` like the host's frames until the saved line equals `text` (at most 5 s).
bool TickUntilText(ImageSource* source, XElement* data, const QString& text)
{
    // qWaitFor runs pending events between calls, so the scanner's timers get to run; each call
    // ticks one frame of 1/30 s.
    return QTest::qWaitFor(
        [&]() {
            source->Tick(1.0f / 30.0f);
            return data->GetQString(L"text") == text;
        },
        30000); // a bound only: it returns with the first scan (about a second apart) that finds it
}

/// The source's scanner (a child object; its class is hidden in the plug-in's library).
QObject* ScannerOf(ImageSource* source)
{
    // Returns null when the concrete source does not derive from QObject; only direct children are
    // then searched.
    auto* object = dynamic_cast<QObject*>(source);
    if (!object)
        return nullptr;
    for (QObject* child : object->children()) {
        // The scanner's type is not available here, so it is matched by its meta-object class
        // name.
        if (qstrcmp(child->metaObject()->className(), "SoundNameShow") == 0)
            return child;
    }
    return nullptr;
}

} // namespace

class TestTunebarPlugin : public QObject {
    Q_OBJECT
private:
    // Loaded once in initTestCase and shared by every test; no test unloads it.
    Plugin* plugin_ = nullptr;
    // Kept alive for the whole run so that DISPLAY stays valid for every test.
    std::unique_ptr<VelmarTest::PrivateXServer> x_;
    bool have_x_ = false;

private slots:
    void initTestCase()
    {
        InitEnvironment();
        x_ = std::make_unique<VelmarTest::PrivateXServer>();
        have_x_ = x_->IsRunning();
        // Without a private server, DISPLAY is unset so that nothing in the run can reach another
        // display; have_x_ then makes the song test skip.
        if (have_x_)
            x_->ExportToEnvironment();
        else
            qunsetenv("DISPLAY");
        QString error;
        plugin_ = LoadTunebar(&error);
        // A failure in initTestCase aborts the whole run, and `error` carries the loader's reason.
        QVERIFY2(plugin_, qPrintable(error));
        // The global graphics system is sized like the frame saved in the song test and is deleted
        // in cleanupTestCase.
        GS = new GraphicsSystem(1280, 720);
    }

    void cleanupTestCase()
    {
        delete GS;
        GS = nullptr;
    }

    void exportsDescribeThePlugin()
    {
        QCOMPARE(plugin_->Name(), QStringLiteral("歌名显示"));
        QCOMPARE(plugin_->Description(),
                 QStringLiteral("播放器播放歌曲显示，目前支持的播放器有：QQ音乐,百度音乐,网易云音乐,酷狗音乐"));
        const ImageSourceClass* cls = plugin_->Class();
        QVERIFY(cls);
        QCOMPARE(QString::fromStdWString(cls->className), QStringLiteral("Tunebar"));
        QCOMPARE(QString::fromStdWString(cls->displayName), QStringLiteral("歌名显示"));
        QVERIFY(cls->createProc && cls->configProc);
        // ConfigPlugin returns true and shows a warning box whose text names the plug-in.
        QVERIFY(plugin_->ConfigPlugin());
        QVERIFY(WarningTexts().contains(QStringLiteral("ConfigPlugin - tunebar")));
        plugin_->Unload(); // does nothing
    }

    void sourceLivesInHostMemoryWithImageSourceFirst()
    {
        XElement data(L"data");
        const long before = MainAllocator->LiveBlocks();
        ImageSource* source = plugin_->CreateSource(&data);
        QVERIFY(source);
        // The source and its text object come from the host's allocator, so at least two new
        // blocks are live, and deleting the source must bring the count back exactly.
        QVERIFY(MainAllocator->LiveBlocks() >= before + 2); // the source and its text object
        // dynamic_cast to void* yields the start of the most-derived object; equality means the
        // ImageSource part sits at offset zero, so the host can free the object through its
        // ImageSource pointer.
        QCOMPARE(dynamic_cast<void*>(source), static_cast<void*>(source));
        QVERIFY(dynamic_cast<QObject*>(source));
        QCOMPARE(source->GetSize(), Vect2(0, 0)); // nothing to show yet
        delete source;
        QCOMPARE(MainAllocator->LiveBlocks(), before);
    }

    void nullElementIsLoggedOnce()
    {
        const QString line = QStringLiteral("歌名显示 config，ele == null");
        // The log accumulates across tests, so occurrences are counted before and after rather
        // than looked for.
        const int before = LogText().count(line);
        QVERIFY(!plugin_->Configure(nullptr, true));
        QCOMPARE(LogText().count(line), before + 1);
    }

    void secondSourceIsRefused()
    {
        // One source of this class already exists; the second element spells the class in capitals
        // and Configure still refuses it, without ever opening the dialog.
        SceneRig rig;
        QVERIFY(rig.scene->AddSource(L"Tunebar", L"first", false));
        XElement* second = rig.scene->GetSourcesElement()->CreateElement(L"second");
        second->SetString(L"class", L"TUNEBAR");
        // Shared so that the handler's flag stays valid even if the handler outlives this
        // function; CancelPendingAnswers removes it so it cannot answer a later test's dialog.
        auto dialogSeen = std::make_shared<bool>(false);
        AnswerDialog([dialogSeen](QDialog*) { *dialogSeen = true; });
        QVERIFY(!plugin_->Configure(second, true));
        CancelPendingAnswers();
        QVERIFY(!*dialogSeen);
        QVERIFY(WarningTexts().contains(QStringLiteral("该功能只能创建一个！")));
    }

    void dialogShowsTheDefaults()
    {
        XElement element(L"source");
        bool seen = false;
        // The handler returns without clicking OK, so the dialog ends unconfirmed.
        AnswerDialog([&](QDialog* d) {
            seen = true;
            QCOMPARE(d->windowTitle(), QStringLiteral("插件 - 歌名显示"));
            QCOMPARE(d->size(), QSize(514, 350));
            QCOMPARE(d->minimumSize(), d->maximumSize());
            auto* size = d->findChild<QSpinBox*>(QStringLiteral("font_size_spin"));
            QCOMPARE(size->value(), 36);
            QCOMPARE(size->minimum(), 12);
            QCOMPARE(size->maximum(), 72);
            QCOMPARE(d->findChild<QComboBox*>(QStringLiteral("scroll_speed_combo"))->currentText(),
                     QStringLiteral("无"));
            QCOMPARE(d->findChild<QSlider*>(QStringLiteral("alpha_text_slider"))->value(), 100);
            QCOMPARE(d->findChild<QComboBox*>(QStringLiteral("alpha_text_combo"))->currentText(),
                     QStringLiteral("100"));
            for (const char* name : {"bold_check", "italic_check", "vertical_check"})
                QVERIFY(!d->findChild<QCheckBox*>(QLatin1String(name))->isChecked());
            QCOMPARE(d->findChild<QComboBox*>(QStringLiteral("font_combo"))->currentText(), QStringLiteral("微软雅黑"));
        });
        QVERIFY(!plugin_->Configure(&element, true)); // closed: not confirmed
        QVERIFY(seen);
        // Configure creates the data child even when the dialog is not confirmed, but leaves it
        // empty and writes no size on the element.
        XElement* data = element.GetElement(L"data");
        QVERIFY(data);
        QCOMPARE(data->NumItems(), 0u); // closing writes nothing
        QVERIFY(!element.HasItem(L"cx"));
    }

    void scrollSpeedLoadsAndSaves_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("saved");
        // Stored speeds map to the combo by range: 0 shows none, 1 to 10 slow, 11 to 20 medium,
        // above 20 fast, and confirming saves the label's value 0, 10, 20 or 30. For example, 11
        // shows medium and is saved back as 20.
        QTest::newRow("0 none") << 0 << QStringLiteral("无") << 0;
        QTest::newRow("1 slow") << 1 << QStringLiteral("慢") << 10;
        QTest::newRow("10 slow") << 10 << QStringLiteral("慢") << 10;
        QTest::newRow("11 medium") << 11 << QStringLiteral("中") << 20;
        QTest::newRow("20 medium") << 20 << QStringLiteral("中") << 20;
        QTest::newRow("21 fast") << 21 << QStringLiteral("快") << 30;
        QTest::newRow("500 fast") << 500 << QStringLiteral("快") << 30;
    }

    void scrollSpeedLoadsAndSaves()
    {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        QFETCH(int, saved);
        XElement element(L"source");
        element.CreateElement(L"data")->SetInt(L"musictitle_scrollSpeed", stored);
        QString seen;
        AnswerDialog([&](QDialog* d) {
            seen = d->findChild<QComboBox*>(QStringLiteral("scroll_speed_combo"))->currentText();
            d->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click();
        });
        // With OK clicked, Configure returns true.
        QVERIFY(plugin_->Configure(&element, false));
        QCOMPARE(seen, shown);
        QCOMPARE(element.GetElement(L"data")->GetInt(L"musictitle_scrollSpeed", -1), saved);
    }

    void opacityControlsFollowEachOther()
    {
        XElement element(L"source");
        AnswerDialog([&](QDialog* d) {
            auto* slider = d->findChild<QSlider*>(QStringLiteral("alpha_text_slider"));
            auto* combo = d->findChild<QComboBox*>(QStringLiteral("alpha_text_combo"));
            // The slider and the combo mirror each other both ways; text that is not a number
            // leaves the slider where it was, and the last value, 40, is the one saved.
            slider->setValue(35);
            QCOMPARE(combo->currentText(), QStringLiteral("35"));
            combo->setCurrentText(QStringLiteral("70"));
            QCOMPARE(slider->value(), 70);
            combo->setCurrentText(QStringLiteral("abc")); // not a percentage: the slider stays
            QCOMPARE(slider->value(), 70);
            combo->setCurrentIndex(combo->findText(QStringLiteral("40")));
            QCOMPARE(slider->value(), 40);
            d->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click();
        });
        QVERIFY(plugin_->Configure(&element, false));
        QCOMPARE(element.GetElement(L"data")->GetInt(L"musictitle_textOpacity", -1), 40);
    }

    void confirmingSavesEveryKeyAndTheMeasuredSize_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::newRow("horizontal") << false;
        QTest::newRow("vertical") << true;
    }

    void confirmingSavesEveryKeyAndTheMeasuredSize()
    {
        QFETCH(bool, vertical);
        XElement element(L"source");
        AnswerDialog([&](QDialog* d) {
            d->findChild<QSpinBox*>(QStringLiteral("font_size_spin"))->setValue(48);
            d->findChild<QCheckBox*>(QStringLiteral("bold_check"))->setChecked(true);
            d->findChild<QCheckBox*>(QStringLiteral("italic_check"))->setChecked(true);
            d->findChild<QCheckBox*>(QStringLiteral("vertical_check"))->setChecked(vertical);
            // Index 2 is the medium entry, saved as 20.
            d->findChild<QComboBox*>(QStringLiteral("scroll_speed_combo"))->setCurrentIndex(2);
            d->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click();
        });
        QVERIFY(plugin_->Configure(&element, true));
        XElement* data = element.GetElement(L"data");
        QCOMPARE(data->GetInt(L"musictitle_fontsize", 0), 48);
        QCOMPARE(data->GetInt(L"musictitle_bold", 0), 1);
        QCOMPARE(data->GetInt(L"musictitle_italic", 0), 1);
        QCOMPARE(data->GetInt(L"musictitle_vertical", -1), vertical ? 1 : 0);
        QCOMPARE(data->GetInt(L"musictitle_scrollSpeed", -1), 20);
        QCOMPARE(data->GetInt(L"musictitle_textOpacity", -1), 100);
        QCOMPARE(data->GetQString(L"musictitle_font"), QStringLiteral("微软雅黑"));
        // Only the low 24 bits are compared, so the alpha byte the plug-in stores does not matter.
        QCOMPARE(data->GetHex(L"musictitle_color", 0) & 0xFFFFFFu, 0xDEDE00u);
        // The measured sample size is saved twice, as the data's base size and as the element's cx
        // and cy, and both pairs must agree.
        const float cx = data->GetFloat(L"musictitle_baseSizeCX", 0), cy = data->GetFloat(L"musictitle_baseSizeCY", 0);
        QCOMPARE(element.GetFloat(L"cx", 0), cx);
        QCOMPARE(element.GetFloat(L"cy", 0), cy);
        QVERIFY(cx >= 32 && cy >= 32);
        if (vertical) {
            QVERIFY(cy > cx); // the sample runs top to bottom
            QVERIFY(cx >= 48);
        } else {
            // A sample of 19 characters at 48 px must be wider than ten full-width characters.
            QVERIFY(cx > 10 * 48); // a 19-character sample
            QVERIFY(cy >= 48);
        }
    }

    // The whole path: a stand-in cloud-music player on the private X server, frames ticked as the
    // host does, the line in the settings, a reload, and a frame looked at pixel by pixel.
    void sourceShowsThePlayersSongAndKeepsIt()
    {
        // The test skips when the private X server could not be started.
        if (!have_x_)
            QSKIP("Xvfb could not be started");
        XElement element(L"source");
        XElement* data = element.CreateElement(L"data");
        ImageSource* source = plugin_->CreateSource(data);
        QVERIFY(source);
        {
            // The player lives only inside this block; once it ends, the source falls back to the
            // line asking for a player to be opened.
            Player player(QStringLiteral("cloudmusic.exe"), x_->Address());
            QVERIFY(player.Start({QStringLiteral("桌面歌词"), QStringLiteral("晴天 - 周杰伦")}));
            // The saved line is the player's window title followed by a suffix naming the player.
            QVERIFY(TickUntilText(source, data, QStringLiteral("晴天 - 周杰伦- 网易云音乐")));
            QVERIFY(player.Command(QStringLiteral("set 1 稻香 - 周杰伦")));
            QVERIFY(TickUntilText(source, data, QStringLiteral("稻香 - 周杰伦- 网易云音乐")));
        }
        QVERIFY(TickUntilText(source, data, QStringLiteral("请打开音乐播放器")));
        delete source;

        // A reloaded scene shows the saved line at once, and keeps it while nothing plays: frames are
        // ticked until the scanner has looked twice (at once, and a scan period later) and found
        // nothing.
        data->SetQString(L"text", QStringLiteral("稻香 - 周杰伦- 网易云音乐"));
        // A source created over data that already holds a line shows it at once; Preprocess runs
        // before GetSize so the size is measured from it.
        source = plugin_->CreateSource(data);
        source->Preprocess();
        const Vect2 natural = source->GetSize();
        // At least 36 px tall because 36 is the default font size.
        QVERIFY(natural.x > 200 && natural.y >= 36);
        QObject* scanner = ScannerOf(source);
        QVERIFY(scanner);
        // No scan has run before the first tick.
        QCOMPARE(scanner->property("scans").toInt(), 0);
        QVERIFY(QTest::qWaitFor(
            [&]() {
                source->Tick(1.0f / 30.0f);
                return scanner->property("scans").toInt() >= 2;
            },
            10000));
        // Two empty scans must leave the saved line untouched.
        QCOMPARE(data->GetQString(L"text"), QStringLiteral("稻香 - 周杰伦- 网易云音乐"));

        // The frame is cleared to opaque black, drawn at (40, 600) at its natural size, and saved
        // to the output folder for inspection.
        GS->BeginFrame(0xFF000000);
        source->Preprocess();
        source->Tick(1.0f / 30.0f);
        source->Render(Vect2(40, 600), natural);
        GS->EndFrame();
        const QImage frame = GS->GetCanvas();
        QVERIFY(frame.save(OutputDir() + QStringLiteral("/tunebar_frame_1280x720.png")));
        delete source;

        // The same line drawn by hand in the look the settings give: 36 px, default face, #DEDE00.
        TextStyle style;
        style.pixelSize = 36;
        style.color = 0xFFDEDE00;
        // The reference uses the same style: 36 px, default face, colour #DEDE00, fully opaque.
        // The two canvases must match pixel for pixel.
        const QImage text = OBSRasterizeText(QStringLiteral("稻香 - 周杰伦- 网易云音乐"), style);
        GraphicsSystem scratch(1280, 720);
        std::unique_ptr<Texture> texture(scratch.CreateTextureFromImage(text));
        scratch.BeginFrame(0xFF000000);
        scratch.DrawSprite(texture.get(), 0xFFFFFFFF, 40, 600, 40 + float(text.width()), 600 + float(text.height()));
        scratch.EndFrame();
        QCOMPARE(frame, scratch.GetCanvas());
        // And it is really there: yellow pixels inside the text's box, none outside it.
        const QRect box(40, 600, text.width(), text.height());
        int yellow = 0, stray = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb p = frame.pixel(x, y);
                // Lit means red and green above 0x80 and blue below 0x40, which matches #DEDE00.
                // Dimmer edge pixels inside the box count as neither yellow nor stray, but any
                // non-black pixel outside the box is stray.
                const bool lit = qRed(p) > 0x80 && qGreen(p) > 0x80 && qBlue(p) < 0x40;
                if (lit && box.contains(x, y))
                    ++yellow;
                else if (qRed(p) || qGreen(p) || qBlue(p))
                    stray += box.contains(x, y) ? 0 : 1;
            }
        }
        // More than 500 yellow pixels rules out a frame that is empty or barely drawn.
        QVERIFY2(yellow > 500, qPrintable(QString::number(yellow)));
        QCOMPARE(stray, 0);
    }
};

// QTEST_MAIN creates a QApplication, which the settings dialog and the warning boxes need.
QTEST_MAIN(TestTunebarPlugin)
#include "tst_tunebarplugin.moc"
