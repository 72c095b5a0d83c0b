// The gift-thanks overlay through the built library as the host uses it: exports, registration and
// the single-instance rule, then gifts sent by the simulated platform through the logged-in chat
// system, the lines they make, their ageing, and a 1920 x 1080 frame with three thank-you lines.
#include "OverlayTestSupport.h"

#include "VelmarBaseDataCenter.h"

#include <QFont>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace OverlayTest;

namespace {

const QString kIdle = QStringLiteral("送礼物上电视哟~~");

QString Thanks(const QString& nick, int count, const QString& gift, bool bang = true)
{
    return QStringLiteral("谢谢%1送的%2个%3").arg(nick).arg(count).arg(gift) + (bang ? QStringLiteral("！") : QString());
}

} // namespace

class TestThankery : public QObject {
    Q_OBJECT
private:
    Plugin* plugin_ = nullptr;
    std::unique_ptr<PlatformRig> platform_;
    std::unique_ptr<SceneRig> rig_;

    /// A fresh source in a fresh scene (so every row starts with no entries).
    SceneItem* FreshItem(int maxLines = -1)
    {
        rig_.reset();
        rig_ = std::make_unique<SceneRig>();
        SceneItem* item = rig_->Add(QStringLiteral("ThankeryPlugin"), QStringLiteral("thanks"));
        if (item && maxLines > 0) {
            item->GetElement()->GetElement(L"data")->SetInt(L"thankery_MaxShowCount", maxLines);
            item->GetSource()->UpdateSettings();
        }
        return item;
    }

    static QString Shown(SceneItem* item)
    {
        QObject* object = SourceObject(item->GetSource());
        QString text;
        QMetaObject::invokeMethod(object, "Text", Qt::DirectConnection, Q_RETURN_ARG(QString, text));
        return text;
    }

private slots:
    void initTestCase()
    {
        InitEnvironment();
        QString error;
        plugin_ = Plugin::Load(QStringLiteral("Thankery"), QStringLiteral("ThankeryPlugin"), &error);
        QVERIFY2(plugin_, qPrintable(error));
        GS = new GraphicsSystem(1920, 1080);
        platform_ = std::make_unique<PlatformRig>();
        QVERIFY(platform_->Start());
        QCOMPARE(VelmarBaseDataCenter::room_id_, 520);
    }

    void cleanupTestCase()
    {
        rig_.reset(); // the sources go before the chat system
        platform_.reset();
        delete GS;
        GS = nullptr;
    }

    void exportsDescribeThePlugin()
    {
        QCOMPARE(plugin_->Name(), QStringLiteral("礼物答谢"));
        QCOMPARE(plugin_->Description(), QStringLiteral("自动答谢其他用户送的礼物"));
        const ImageSourceClass* cls = plugin_->Class();
        QVERIFY(cls && cls->createProc && cls->configProc);
        QCOMPARE(QString::fromStdWString(cls->displayName), QStringLiteral("礼物答谢"));
    }

    void sourceLivesInHostMemoryWithQObjectFirst()
    {
        XElement data(L"data");
        const long before = MainAllocator->LiveBlocks();
        ImageSource* source = plugin_->CreateSource(&data);
        QVERIFY(source);
        QVERIFY(MainAllocator->LiveBlocks() >= before + 2); // the source and its text object
        QVERIFY(dynamic_cast<void*>(source) != static_cast<void*>(source));
        QCOMPARE(SourceObject(source)->metaObject()->className(), "ThankeryPlugin");
        QCOMPARE(source->GetSize(), Vect2(0, 0)); // no base size saved yet
        data.SetFloat(L"thankery_baseSizeCX", 640.0f);
        data.SetFloat(L"thankery_baseSizeCY", 144.0f);
        QCOMPARE(source->GetSize(), Vect2(640, 144));
        delete source;
        QCOMPARE(MainAllocator->LiveBlocks(), before);
    }

    void configurationRules()
    {
        QVERIFY(!plugin_->Configure(nullptr, true));
        QCOMPARE(LogText().count(QStringLiteral("礼物答谢 config，ele == null")), 1);

        SceneRig rig;
        QVERIFY(rig.Add(QStringLiteral("ThankeryPlugin"), QStringLiteral("first")));
        XElement* second = rig.scene->GetSourcesElement()->CreateElement(L"second");
        second->SetString(L"class", L"thankeryplugin");
        auto seen = std::make_shared<bool>(false);
        AnswerDialog(QStringLiteral("win_gift_answer"), [seen](QDialog*) { *seen = true; });
        QVERIFY(!plugin_->Configure(second, true));
        CancelPendingAnswers();
        QVERIFY(!*seen);
        QVERIFY(WarningTexts().contains(QStringLiteral("该功能只能创建一个！")));
    }

    void idleTextOnTheLastOfThreeBlankLines()
    {
        SceneItem* item = FreshItem();
        QCOMPARE(Shown(item), QStringLiteral(" \n \n ") + kIdle);
    }

    void giftsMakeLines_data()
    {
        QTest::addColumn<QStringList>("nicks");
        QTest::addColumn<QList<int>>("gifts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one gift") << QStringList{"风吹麦浪"} << QList<int>{2}
                                  << QStringLiteral(" \n \n") + Thanks("风吹麦浪", 2, "棒棒糖");
        QTest::newRow("three gifts") << QStringList{"甲", "乙", "丙"} << QList<int>{1, 2, 3}
                                     << Thanks("甲", 1, "鲜花") + "\n" + Thanks("乙", 2, "棒棒糖") + "\n"
                + Thanks("丙", 3, "火箭");
        QTest::newRow("a fourth drops the oldest") << QStringList{"甲", "乙", "丙", "丁"} << QList<int>{1, 2, 3, 1}
                                                   << Thanks("乙", 2, "棒棒糖") + "\n" + Thanks("丙", 3, "火箭") + "\n"
                + Thanks("丁", 1, "鲜花");
        QTest::newRow("nickname holding the count placeholder")
            << QStringList{"我有#数量#个"} << QList<int>{1}
            << QStringLiteral(" \n \n") + QStringLiteral("谢谢我有1个送的1个鲜花！");
        QTest::newRow("nickname holding its own placeholder")
            << QStringList{"#用户昵称#"} << QList<int>{1} << QStringLiteral(" \n \n") + Thanks("#用户昵称#", 1, "鲜花");
    }
    void giftsMakeLines()
    {
        QFETCH(QStringList, nicks);
        QFETCH(QList<int>, gifts);
        QFETCH(QString, expected);
        SceneItem* item = FreshItem();
        for (int i = 0; i < nicks.size(); ++i) {
            // The count equals the gift id here, so every line tells its gift apart.
            QVERIFY(platform_->Gift(nicks.at(i), gifts.at(i), gifts.at(i)));
        }
        QCOMPARE(Shown(item), expected);
        QCOMPARE(SourceObject(item->GetSource())->property("thanksShown").toInt(), nicks.size());
    }

    void giftsNotThanked_data()
    {
        QTest::addColumn<int>("giftId");
        QTest::addColumn<int>("roomId");
        QTest::newRow("another room") << 1 << 521;
        QTest::newRow("gift missing from the room's list (id -1)") << 99 << 520;
    }
    void giftsNotThanked()
    {
        QFETCH(int, giftId);
        QFETCH(int, roomId);
        SceneItem* item = FreshItem();
        const QString before = Shown(item);
        QVERIFY(platform_->Gift(QStringLiteral("路人"), giftId, 1, roomId));
        QCOMPARE(Shown(item), before);
        QCOMPARE(SourceObject(item->GetSource())->property("thanksShown").toInt(), 0);
    }

    void roomIdIsFixedWhenTheSourceIsMade_data()
    {
        QTest::addColumn<int>("roomAtCreation");
        QTest::addColumn<int>("giftRoom");
        QTest::addColumn<bool>("thanked");
        // Created before the login (no room yet): the streamer's room once logged in.
        QTest::newRow("made before the login") << 0 << 520 << true;
        // Created in room 520, the store later naming another room: still 520's gifts only.
        QTest::newRow("store changed later, old room") << 520 << 520 << true;
        QTest::newRow("store changed later, new room") << 520 << 521 << false;
    }
    void roomIdIsFixedWhenTheSourceIsMade()
    {
        QFETCH(int, roomAtCreation);
        QFETCH(int, giftRoom);
        QFETCH(bool, thanked);
        VelmarBaseDataCenter::room_id_ = roomAtCreation;
        SceneItem* item = FreshItem();
        VelmarBaseDataCenter::room_id_ = roomAtCreation == 0 ? 520 : 521;
        QVERIFY(platform_->Gift(QStringLiteral("甲"), 1, 1, giftRoom));
        VelmarBaseDataCenter::room_id_ = 520;
        QCOMPARE(SourceObject(item->GetSource())->property("thanksShown").toInt(), thanked ? 1 : 0);
    }

    void exclamationOnlyBeforeTheFirstSettingsChange()
    {
        SceneItem* item = FreshItem();
        QVERIFY(platform_->Gift(QStringLiteral("甲"), 1, 1));
        item->GetSource()->UpdateSettings();
        QVERIFY(platform_->Gift(QStringLiteral("乙"), 1, 1));
        QCOMPARE(Shown(item), QStringLiteral(" \n") + Thanks("甲", 1, "鲜花") + "\n" + Thanks("乙", 1, "鲜花", false));
    }

    // A line's show time is counted in frame time only (the seconds each Tick passes): the wall
    // clock running past it ends nothing, and the frames end the line once their time leaves no
    // more than the 100 ms margin, at the next frame.
    void linesAgeWithFramesOnly()
    {
        SceneItem* item = FreshItem(2);
        item->GetElement()->GetElement(L"data")->SetInt(L"thankery_showtime", 300);
        item->GetSource()->UpdateSettings();
        QVERIFY(platform_->Gift(QStringLiteral("甲"), 1, 1));
        const QString active = QStringLiteral(" \n") + Thanks("甲", 1, "鲜花", false);
        QCOMPARE(Shown(item), active);

        // Twice the show time on the wall clock. Qt fires due timers in the order they fall due, so
        // a timer of the show time started with the gift would have fired before this marker; a
        // frame of no time then shows whether wall time aged the line.
        QTimer marker;
        marker.setSingleShot(true);
        QSignalSpy passed(&marker, &QTimer::timeout);
        marker.start(600);
        QVERIFY(passed.wait(10000));
        item->GetSource()->Tick(0.0f);
        QCOMPARE(Shown(item), active);

        item->GetSource()->Tick(0.1f); // 200 ms left
        QCOMPARE(Shown(item), active);
        item->GetSource()->Tick(0.15f); // 50 left: still active until the next frame
        QCOMPARE(Shown(item), active);
        item->GetSource()->Tick(1.0f / 30.0f);
        QCOMPARE(Shown(item), QStringLiteral(" \n ") + kIdle);
        QVERIFY(platform_->Gift(QStringLiteral("乙"), 2, 2));
        QCOMPARE(Shown(item), QStringLiteral(" \n") + Thanks("乙", 2, "棒棒糖", false));
    }

    void frameWithThreeLines()
    {
        SceneItem* item = FreshItem();
        XElement* data = item->GetElement()->GetElement(L"data");
        data->SetInt(L"thankery_fontsize", 40);
        data->SetFloat(L"thankery_baseSizeCX", 700.0f);
        data->SetFloat(L"thankery_baseSizeCY", 180.0f);
        item->GetSource()->UpdateSettings();
        QVERIFY(platform_->Gift(QStringLiteral("风吹麦浪"), 1, 5));
        QVERIFY(platform_->Gift(QStringLiteral("PixelKnight"), 2, 2));
        QVERIFY(platform_->Gift(QStringLiteral("夜猫子"), 3, 1));
        item->SetPos(Vect2(60, 820));
        item->SetSize(Vect2(700, 180));

        const quint64 rastersBefore = OBSTextRasterCount();
        GS->BeginFrame(0xFF000000);
        rig_->scene->Preprocess();
        rig_->scene->Tick(1.0f / 30.0f);
        rig_->scene->Render();
        GS->EndFrame();
        const QImage frame = GS->GetCanvas();
        QVERIFY(frame.save(OutputDir() + QStringLiteral("/thankery_frame_1920x1080.png")));
        QCOMPARE(OBSTextRasterCount(), rastersBefore); // the lines were drawn when the gifts came

        const QString lines = Thanks("风吹麦浪", 5, "鲜花", false) + "\n" + Thanks("PixelKnight", 2, "棒棒糖", false)
            + "\n" + Thanks("夜猫子", 1, "火箭", false);
        QCOMPARE(Shown(item), lines);

        // The same three lines drawn straight with QPainter where they belong: the default face at
        // 40 px in #DEDE00, from the item's left edge (x 60), the first baseline 38 px below its top
        // edge (y 820) and one line every 48 px (the ascent and height of the face the kit's fonts
        // give at 40 px), clipped to the item. Antialiased edges may differ by a few levels from the
        // plug-in's way of drawing (text into its own image, then onto the frame); a line one pixel
        // off differs by up to the full colour.
        QImage layer(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter painter(&layer);
            QFont font(QStringLiteral("微软雅黑"));
            font.setPixelSize(40);
            painter.setFont(font);
            painter.setPen(QColor(0xDE, 0xDE, 0x00));
            painter.setClipRect(QRect(60, 820, 700, 180));
            const QStringList each = lines.split(QLatin1Char('\n'));
            for (int i = 0; i < each.size(); ++i)
                painter.drawText(QPoint(60, 858 + 48 * i), each.at(i));
        }
        QImage reference(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        reference.fill(QColor(0, 0, 0));
        QPainter(&reference).drawImage(0, 0, layer);
        int differing = 0, worst = 0;
        for (int y = 0; y < 1080; ++y) {
            for (int x = 0; x < 1920; ++x) {
                const QRgb a = frame.pixel(x, y), b = reference.pixel(x, y);
                const int d =
                    qMax(qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
                worst = qMax(worst, d);
                differing += d > 8 ? 1 : 0;
            }
        }
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ, by up to %2").arg(differing).arg(worst)));

        // Text pixels in the default colour, the strokes' inside exactly #DEDE00, inside the item;
        // nothing outside it.
        int yellow = 0;
        for (int y = 820; y < 1000; ++y) {
            for (int x = 60; x < 760; ++x)
                yellow += frame.pixel(x, y) == qRgb(0xDE, 0xDE, 0x00) ? 1 : 0;
        }
        QVERIFY2(yellow > 2000, qPrintable(QString::number(yellow)));
        QCOMPARE(frame.pixel(100, 700), qRgb(0, 0, 0));
        QCOMPARE(frame.pixel(900, 900), qRgb(0, 0, 0));
    }
};

QTEST_MAIN(TestThankery)
#include "tst_thankery.moc"
