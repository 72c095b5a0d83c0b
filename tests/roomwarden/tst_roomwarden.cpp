// The room manager through the built library as the host uses it: exports, the configuration
// callback that redirects to the existing source, and the worker acting on chat lines and fans-level
// notices sent by the simulated platform through the logged-in chat system (blocks, timed line,
// welcome), with what reached the chat server checked. That nothing was sent is proved by a marker:
// a later event the worker answers on the same chat connection, waited for on the server.
#include "OverlayTestSupport.h"

#include "SimPlatform.h"

#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using namespace OverlayTest;

namespace {

struct Settings {
    int blockOpen = 0;
    QString blockText;
    int speakOpen = 0;
    QString speakText;
    int speakTime = 30;
    int welcomeOpen = 0;
    QString welcomeText = QStringLiteral("欢迎 #观众# 进入直播间！");
};

void Write(XElement* data, const Settings& s)
{
    data->SetInt(L"block_open", s.blockOpen);
    data->SetQString(L"block_text", s.blockText);
    data->SetInt(L"auto_speak_open", s.speakOpen);
    data->SetQString(L"auto_speak_text", s.speakText);
    data->SetInt(L"auto_speak_time", s.speakTime);
    data->SetInt(L"auto_welcome_open", s.welcomeOpen);
    data->SetQString(L"auto_welcome_text", s.welcomeText);
}

} // namespace

class TestRoomwarden : public QObject {
    Q_OBJECT
private:
    Plugin* plugin_ = nullptr;
    std::unique_ptr<PlatformRig> platform_;
    std::unique_ptr<SceneRig> rig_;
    SceneItem* item_ = nullptr;

    /// A fresh source with these settings (the previous source, and with it the worker, goes first).
    void Fresh(const Settings& s)
    {
        rig_.reset();
        rig_ = std::make_unique<SceneRig>();
        item_ = rig_->Add(QStringLiteral("RoomwardenPlugin"), QStringLiteral("warden"));
        QVERIFY(item_);
        Write(item_->GetElement()->GetElement(L"data"), s);
        item_->GetSource()->UpdateSettings();
    }

    /// Waits until the server has seen `blocks` block requests and `lines` chat lines in all.
    bool SentSoFar(int blocks, int lines)
    {
        return QTest::qWaitFor([&]() {
            return platform_->BlocksFromKit().size() >= blocks && platform_->LinesFromKit().size() >= lines;
        }, 5000);
    }

    /// A fans-level notice for a viewer of a new name, answered (the welcome is on, with the default
    /// text) by a welcome line on the chat connection that carries everything the worker sends.
    /// Returns that line once it reached the server, empty if it never did. Anything the worker sent
    /// for earlier events has reached the server by then.
    QString WelcomeMarker()
    {
        const int uid = kFirstMarkerUid + markers_++;
        const QString name = QStringLiteral("标记%1").arg(uid);
        const QString welcome = QStringLiteral("欢迎 %1 进入直播间！").arg(name);
        const bool seen = platform_->Fans(uid, name)
            && QTest::qWaitFor([&]() { return platform_->LinesFromKit().contains(welcome); }, 5000);
        return seen ? welcome : QString();
    }

    /// A chat line from a viewer of a new uid holding `keyword` (which the settings block), answered
    /// by a block request on that connection; true once the server has it.
    bool BlockMarker(const QString& keyword)
    {
        const int uid = kFirstMarkerUid + markers_++;
        auto seen = [&]() {
            for (const QJsonObject& block : platform_->BlocksFromKit()) {
                if (block.value("uid").toInt() == uid)
                    return true;
            }
            return false;
        };
        return platform_->Chat(uid, QStringLiteral("标记"), keyword, 0) && QTest::qWaitFor(seen, 5000);
    }

    static constexpr int kFirstMarkerUid = 900000;
    int markers_ = 0;

private slots:
    void initTestCase()
    {
        InitEnvironment();
        QString error;
        plugin_ = Plugin::Load(QStringLiteral("Roomwarden"), QStringLiteral("RoomwardenPlugin"), &error);
        QVERIFY2(plugin_, qPrintable(error));
        platform_ = std::make_unique<PlatformRig>();
        QVERIFY(platform_->Start());
    }

    void cleanupTestCase()
    {
        rig_.reset();
        platform_.reset();
    }

    void exportsDescribeThePlugin()
    {
        QCOMPARE(plugin_->Name(), QStringLiteral("房管助手"));
        QCOMPARE(plugin_->Description(),
                 QStringLiteral("自动禁言，禁言记录，解除禁言，礼物记录，自动发言，自动欢迎高级账号"));
        XElement data(L"data");
        const long before = MainAllocator->LiveBlocks();
        ImageSource* source = plugin_->CreateSource(&data);
        QVERIFY(source);
        QCOMPARE(static_cast<void*>(source), dynamic_cast<void*>(source)); // ImageSource only
        QCOMPARE(source->GetSize(), Vect2(0, 0));
        delete source;
        QCOMPARE(MainAllocator->LiveBlocks(), before);
        QVERIFY(!plugin_->Configure(nullptr, false));
        QCOMPARE(LogText().count(QStringLiteral("房管助手 config，ele == null")), 1);
    }

    void aSecondSourceOpensTheFirstOnesDialog_data()
    {
        QTest::addColumn<bool>("creating");
        QTest::newRow("creating") << true;
        QTest::newRow("editing") << false;
    }
    void aSecondSourceOpensTheFirstOnesDialog()
    {
        QFETCH(bool, creating);
        SceneRig rig;
        SceneItem* first = rig.Add(QStringLiteral("RoomwardenPlugin"), QStringLiteral("first"));
        first->GetElement()->GetElement(L"data")->SetQString(L"block_text", QStringLiteral("first's words"));
        XElement* second = rig.scene->GetSourcesElement()->CreateElement(L"second");
        second->SetString(L"class", L"RoomwardenPlugin");
        QString shown;
        AnswerDialog(QStringLiteral("win_room_manage"), [&](QDialog* d) {
            shown = d->findChild<QTextEdit*>(QStringLiteral("block_edit"))->toPlainText();
            d->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click(); // confirmed, still false
        });
        QVERIFY(!plugin_->Configure(second, creating));
        QCOMPARE(shown, QStringLiteral("first's words"));
        QVERIFY(!second->GetElement(L"data"));
        rig.scene->GetSourcesElement()->RemoveElement(second);
        // The only source is edited normally: confirming reports true.
        AnswerDialog(QStringLiteral("win_room_manage"),
            [](QDialog* d) { d->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click(); });
        QVERIFY(plugin_->Configure(first->GetElement(), false));
        API->SetScene(rig_ ? rig_->scene.get() : nullptr);
    }

    void blockCheck_data()
    {
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<int>("permission");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("second keyword, viewer") << "a;b" << 0 << "xbx" << true;
        QTest::newRow("second keyword, permission 10") << "a;b" << 10 << "xbx" << false;
        QTest::newRow("permission 9") << "代练" << 9 << "低价代练" << true;
        QTest::newRow("case-sensitive") << "VX" << 0 << "加我vx123" << false;
        QTest::newRow("no keyword in the line") << "代练;加微信" << 0 << "主播好" << false;
        // An empty keyword occurs in every line: it must never block the whole room.
        QTest::newRow("empty text") << "" << 0 << "主播好" << false;
        QTest::newRow("double separator") << "代练;;刷钻石" << 0 << "主播好" << false;
        QTest::newRow("trailing separator") << "代练;" << 0 << "主播好" << false;
        QTest::newRow("keywords around an empty one") << "代练;;刷钻石" << 0 << "刷钻石找我" << true;
    }
    void blockCheck()
    {
        QFETCH(QString, keywords);
        QFETCH(int, permission);
        QFETCH(QString, content);
        QFETCH(bool, blocked);
        Settings s;
        s.blockOpen = 1;
        s.blockText = keywords;
        s.welcomeOpen = 1;
        Fresh(s);
        const int before = platform_->BlocksFromKit().size();
        QVERIFY(platform_->Chat(300001, QStringLiteral("观众甲"), content, permission));
        QVERIFY(!WelcomeMarker().isEmpty());
        const QList<QJsonObject> blocks = platform_->BlocksFromKit().mid(before);
        QCOMPARE(blocks.size(), blocked ? 1 : 0);
        if (!blocked)
            return;
        const QJsonObject request = blocks.first();
        QCOMPARE(request.value("name").toString(), QStringLiteral("观众甲"));
        QCOMPARE(request.value("uid").toInt(), 300001);
        QCOMPARE(request.value("action").toInt(), 1);
        QCOMPARE(request.value("msg").toString(), QStringLiteral("PC主播工具房管插件自动禁言"));
        // The platform's block list now holds the viewer.
        bool listed = false;
        for (const QJsonValue& v : platform_->Platform().Room().blocks)
            listed = listed || v.toObject().value("blockUid").toInt() == 300001;
        QVERIFY(listed);
    }

    void blockingOffBlocksNothing()
    {
        Settings s;
        s.blockText = QStringLiteral("代练");
        s.welcomeOpen = 1;
        Fresh(s);
        const int before = platform_->BlocksFromKit().size();
        QVERIFY(platform_->Chat(300003, QStringLiteral("观众乙"), QStringLiteral("代练"), 0));
        QVERIFY(!WelcomeMarker().isEmpty());
        QCOMPARE(platform_->BlocksFromKit().size(), before);
    }

    void timedLineOncePer900FramesAt30fps()
    {
        Settings s;
        s.speakOpen = 1;
        s.speakText = QStringLiteral("关注主播不迷路");
        s.speakTime = 30;
        s.welcomeOpen = 1;
        Fresh(s);
        const int before = platform_->LinesFromKit().size();
        QStringList expected;
        for (int round = 1; round <= 2; ++round) {
            for (int frame = 1; frame < 900; ++frame)
                item_->GetSource()->Tick(1.0f / 30.0f);
            // Not yet after 899 frames.
            const QString marker = WelcomeMarker();
            QVERIFY(!marker.isEmpty());
            expected << marker;
            QCOMPARE(platform_->LinesFromKit().mid(before), expected);
            // The 900th frame sends it.
            item_->GetSource()->Tick(1.0f / 30.0f);
            expected << QStringLiteral("关注主播不迷路");
            QVERIFY(SentSoFar(0, before + expected.size()));
            QCOMPARE(platform_->LinesFromKit().mid(before), expected);
        }
    }

    void timedLineOffOrEmptySendsNothing_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<QString>("text");
        QTest::newRow("off") << 0 << "关注主播";
        QTest::newRow("empty line") << 1 << "";
    }
    void timedLineOffOrEmptySendsNothing()
    {
        QFETCH(int, open);
        QFETCH(QString, text);
        Settings s;
        s.speakOpen = open;
        s.speakText = text;
        s.welcomeOpen = 1;
        Fresh(s);
        const int before = platform_->LinesFromKit().size();
        for (int frame = 0; frame < 1000; ++frame)
            item_->GetSource()->Tick(1.0f / 30.0f);
        const QString marker = WelcomeMarker();
        QVERIFY(!marker.isEmpty());
        QCOMPARE(platform_->LinesFromKit().mid(before), QStringList{marker});
    }

    void welcome_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default template") << "欢迎 #观众# 进入直播间！" << "欢迎 夜猫子 进入直播间！";
        QTest::newRow("twice") << "#观众#，#观众#！" << "夜猫子，夜猫子！";
        QTest::newRow("without the placeholder") << "欢迎新朋友" << "欢迎新朋友";
    }
    void welcome()
    {
        QFETCH(QString, templ);
        QFETCH(QString, expected);
        Settings s;
        s.welcomeOpen = 1;
        s.welcomeText = templ;
        Fresh(s);
        const int before = platform_->LinesFromKit().size();
        QVERIFY(platform_->Fans(400001, QStringLiteral("夜猫子")));
        QVERIFY(SentSoFar(0, before + 1));
        QCOMPARE(platform_->LinesFromKit().last(), expected);
    }

    void welcomeOffSendsNothing()
    {
        Settings s;
        s.blockOpen = 1;
        s.blockText = QStringLiteral("标记");
        Fresh(s);
        const int before = platform_->LinesFromKit().size();
        QVERIFY(platform_->Fans(400002, QStringLiteral("白开水")));
        QVERIFY(BlockMarker(QStringLiteral("标记")));
        QCOMPARE(platform_->LinesFromKit().size(), before);
    }

    void destroyingTheSourceReleasesTheWorker()
    {
        Settings s;
        s.blockOpen = 1;
        s.blockText = QStringLiteral("代练");
        Fresh(s);
        rig_.reset(); // the source goes, and the worker with it
        item_ = nullptr;
        const int before = platform_->BlocksFromKit().size();
        QVERIFY(platform_->Chat(300004, QStringLiteral("观众丙"), QStringLiteral("代练"), 0));
        // A new source's worker welcomes the marker; a worker left over from the first would have
        // blocked the line before.
        s.welcomeOpen = 1;
        Fresh(s);
        QVERIFY(!WelcomeMarker().isEmpty());
        QCOMPARE(platform_->BlocksFromKit().size(), before);
    }
};

QTEST_MAIN(TestRoomwarden)
#include "tst_roomwarden.moc"
