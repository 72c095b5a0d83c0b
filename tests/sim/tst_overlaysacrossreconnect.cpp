// The vote and the gift thanks across the chat's faults: the real plug-ins, loaded as the host loads
// them, fed by the simulated platform through the logged-in chat system while the platform's chat
// servers crash (every connection reset, back after a while) or refuse logins. A running vote keeps
// its counts and its countdown, counts the lines sent once the chat is back and applies its own rule
// to viewers who vote again; a gift is thanked exactly once, the last notice the server wrote before
// the connection went included, and gifts after the return are thanked.
//
// The faults are begun with the same platform calls the fault injector makes, but at a moment the
// test chooses (in the same turn of the event loop as the last line or gift before them), and a
// refusal ends once the kit was actually refused: nothing depends on how long anything takes. The
// vote's countdown is driven by the test: its timer is set out of reach (VELMAR_TEST_POLLMARK_TICK_MS)
// and each tick is the handle's own timeout slot, called by name.
#include "OverlayTestSupport.h"

#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "SimPlatform.h"
#include "VelmarDanmuMessage.h"
#include "VelmarDanmuSystem.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using namespace OverlayTest;

namespace {

constexpr int kWaitMs = 15000;
/// How long crashed chat servers stay away: long enough for the kit to fail a few attempts and
/// move up its back-off.
constexpr int kDownMs = 600;
/// The vote's length in ticks of its countdown.
constexpr int kVoteTicks = 60;

enum class Fault { Drop, Refuse };
/// When the fault comes in the vote's life.
enum class Moment { Running, EndsWhileAway, StartsWhileAway };

using Lines = QList<QPair<QString, QString>>;

QString Thanks(const QString& nick, int count, const QString& gift)
{
    return QStringLiteral("谢谢%1送的%2个%3").arg(nick).arg(count).arg(gift);
}

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Moment)

class TestOverlaysAcrossReconnect : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<PlatformRig> platform_;
    std::unique_ptr<SceneRig> rig_;
    SceneItem* vote_item_ = nullptr;
    SceneItem* thanks_item_ = nullptr; ///< the gift rows' source, removed after each row
    QObject* vote_ = nullptr; ///< the plug-in's VoteHandle, through its "PollmarkMonitor" export
    int refused_ = 0;         ///< refused login answers the chat system received
    int lines_dispatched_ = 0; ///< chat lines the chat system emitted
    int gifts_dispatched_ = 0; ///< gifts the chat system emitted
    int uid_ = 40000;

    static VelmarDanmuSystem* Chat() { return Singleton<VelmarDanmuSystem>::Instance(true); }
    SimPlatform& Platform() { return platform_->Platform(); }

    /// Begins the fault now, in this turn of the event loop: whatever the server wrote before it is
    /// the last the old connection carries.
    void BeginFault(Fault fault)
    {
        if (fault == Fault::Drop)
            Platform().CrashChat(kDownMs); // back on the same ports by itself
        else
            Platform().RefuseChatLogins(true); // also drops the sessions logged in now
    }

    /// Ends the fault (a refusal once the kit was refused at least once since `refusedBefore`) and
    /// waits until the kit is logged in again: a state 3 among `states`, recorded since the fault
    /// began, and a logged-in session at the server.
    bool AwaitBack(Fault fault, int refusedBefore, QSignalSpy& states)
    {
        if (fault == Fault::Refuse) {
            if (!QTest::qWaitFor([&] { return refused_ > refusedBefore; }, kWaitMs))
                return false;
            Platform().RefuseChatLogins(false);
        }
        return QTest::qWaitFor(
            [&] {
                const bool loggedIn = std::any_of(states.cbegin(), states.cend(),
                                                  [](const QList<QVariant>& args) { return args.at(0).toInt() == 3; });
                return loggedIn && Platform().StreamerSession();
            },
            kWaitMs);
    }

    /// The room the kit's last login asked for at the server.
    int LoggedInRoom() const
    {
        ChatSimSession* session = platform_->Platform().StreamerSession();
        return session ? session->LoginRequest().value(QLatin1String("roomid")).toInt(-1) : -1;
    }

    /// Chat lines (nickname, content) from the room, each from a viewer id of its own; waits until
    /// the chat system dispatched all of them.
    bool Say(const Lines& lines)
    {
        const int target = lines_dispatched_ + lines.size();
        for (const auto& line : lines)
            Platform().SendChatLine(uid_++, line.first, line.second);
        return QTest::qWaitFor([&] { return lines_dispatched_ >= target; }, kWaitMs);
    }

    /// A gift of the room's list from a viewer; waits until the chat system dispatched it.
    bool Gift(const QString& nickname, int giftId, int count)
    {
        const int target = gifts_dispatched_ + 1;
        Platform().SendGift(nickname, giftId, count);
        return QTest::qWaitFor([&] { return gifts_dispatched_ >= target; }, kWaitMs);
    }

    QList<int> Counts() const
    {
        QList<int> counts;
        for (const QVariant& count : vote_->property("counts").toList())
            counts << count.toInt();
        return counts;
    }

    /// Starts a vote of two answers the way the streamer does, from the settings dialog.
    bool StartVote()
    {
        AnswerDialog(QStringLiteral("win_vote_setting"), [](QDialog* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("title_edit"))->setText(QStringLiteral("下一局玩什么？"));
            dialog->findChild<QLineEdit*>(QStringLiteral("stand_for_1_edit"))->setText(QStringLiteral("无极剑圣"));
            dialog->findChild<QLineEdit*>(QStringLiteral("stand_for_2_edit"))->setText(QStringLiteral("疾风剑豪"));
            dialog->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click();
        });
        return rig_->scene->ConfigureItem(vote_item_);
    }

    /// `n` ticks of the vote's countdown.
    void Tick(int n)
    {
        for (int i = 0; i < n; ++i)
            QMetaObject::invokeMethod(vote_, "HandleTimeout", Qt::DirectConnection);
    }

private slots:
    void initTestCase()
    {
        InitEnvironment();
        QString error;
        Plugin* pollmark = Plugin::Load(QStringLiteral("Pollmark"), QStringLiteral("Pollmark"), &error);
        QVERIFY2(pollmark, qPrintable(error));
        QVERIFY2(Plugin::Load(QStringLiteral("Thankery"), QStringLiteral("ThankeryPlugin"), &error),
                 qPrintable(error));
        auto monitor = pollmark->Export<QObject* (*)()>("PollmarkMonitor");
        QVERIFY(monitor);
        vote_ = monitor();
        QVERIFY(vote_);
        QVERIFY2(vote_->metaObject()->indexOfMethod("HandleTimeout()") >= 0, "the vote's tick is no longer a slot");
        GS = new GraphicsSystem(1920, 1080);

        platform_ = std::make_unique<PlatformRig>();
        QVERIFY(platform_->Start());
        connect(Chat(), &VelmarDanmuSystem::ReceiveLoginRespMessage, this, [this](Danmu_LoginRespMessage& answer) {
            if (answer.result != 0)
                ++refused_;
        });
        connect(Chat(), &VelmarDanmuSystem::ReceiveChatMessage, this, [this](Danmu_ChatMessage&) { ++lines_dispatched_; });
        connect(Chat(), &VelmarDanmuSystem::ReceiveGiftMessage, this, [this](Danmu_GiftMessage&) { ++gifts_dispatched_; });
        rig_ = std::make_unique<SceneRig>();
        vote_item_ = rig_->Add(QStringLiteral("Pollmark"), QStringLiteral("vote"));
        QVERIFY(vote_item_);
    }

    void cleanupTestCase()
    {
        rig_.reset(); // the sources go before the chat system
        platform_.reset();
        delete GS;
        GS = nullptr;
    }

    // A row that failed half-way leaves nothing behind: its vote ended, its source gone, the chat
    // servers taking logins.
    void cleanup()
    {
        CancelPendingAnswers();
        Platform().RefuseChatLogins(false);
        Tick(kVoteTicks); // nothing when no vote runs
        if (thanks_item_)
            rig_->scene->RemoveSceneItem(thanks_item_);
        thanks_item_ = nullptr;
    }

    // Before the fault: 甲 and 乙 vote 1; 丙's vote for 2 is the last line the server writes before
    // the connection goes (same turn). After the return: 甲 again, for 2 this time, and 乙 again, for
    // the same answer: a viewer's first vote stands, so both are ignored while it is the same vote;
    // 丁 (2) and 戊 (3) are new voters. A vote that ended while the chat was away counts nothing more
    // (丙's line reaches it after its end); one started while the chat was away counts everything
    // after the return.
    void voteKeepsItsCountsAcrossTheFault_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<QList<int>>("back");     ///< the counts once the chat is back
        QTest::addColumn<QList<int>>("expected"); ///< the counts after the lines sent since
        QTest::newRow("chat dropped during the vote")
            << Fault::Drop << Moment::Running << QList<int>{2, 1, 0, 0} << QList<int>{2, 2, 1, 0};
        QTest::newRow("logins refused during the vote")
            << Fault::Refuse << Moment::Running << QList<int>{2, 1, 0, 0} << QList<int>{2, 2, 1, 0};
        QTest::newRow("vote ends while the chat is dropped")
            << Fault::Drop << Moment::EndsWhileAway << QList<int>{2, 0, 0, 0} << QList<int>{2, 0, 0, 0};
        QTest::newRow("vote ends while logins are refused")
            << Fault::Refuse << Moment::EndsWhileAway << QList<int>{2, 0, 0, 0} << QList<int>{2, 0, 0, 0};
        QTest::newRow("vote started while the chat is dropped")
            << Fault::Drop << Moment::StartsWhileAway << QList<int>{0, 0, 0, 0} << QList<int>{1, 2, 1, 0};
        QTest::newRow("vote started while logins are refused")
            << Fault::Refuse << Moment::StartsWhileAway << QList<int>{0, 0, 0, 0} << QList<int>{1, 2, 1, 0};
    }
    void voteKeepsItsCountsAcrossTheFault()
    {
        QFETCH(Fault, fault);
        QFETCH(Moment, moment);
        QFETCH(QList<int>, back);
        QFETCH(QList<int>, expected);
        QTRY_VERIFY_WITH_TIMEOUT(Platform().StreamerSession(), kWaitMs);
        QSignalSpy voteStates(vote_, SIGNAL(StateChange(bool)));
        int ticks = 0;

        if (moment != Moment::StartsWhileAway) {
            QVERIFY(StartVote());
            QCOMPARE(voteStates.count(), 1);
            Tick(10);
            ticks += 10;
            QVERIFY(Say({{"甲", "1"}, {"乙", "1"}}));
            QCOMPARE(Counts(), (QList<int>{2, 0, 0, 0}));
        }

        QSignalSpy chatStates(Chat(), &VelmarDanmuSystem::StatusChange);
        const int refusedBefore = refused_;
        const int linesBefore = lines_dispatched_;
        if (moment != Moment::StartsWhileAway)
            Platform().SendChatLine(uid_++, QStringLiteral("丙"), QStringLiteral("2 快选"));
        BeginFault(fault);
        if (moment == Moment::EndsWhileAway) {
            Tick(kVoteTicks - ticks - 1);
            QCOMPARE(voteStates.count(), 1); // still on at its 59th tick
            Tick(1);
            ticks = kVoteTicks;
            QCOMPARE(voteStates.count(), 2);
            QCOMPARE(voteStates.last().at(0).toBool(), false);
        } else if (moment == Moment::StartsWhileAway) {
            QVERIFY(StartVote());
            QCOMPARE(voteStates.count(), 1);
        }
        QVERIFY(AwaitBack(fault, refusedBefore, chatStates));
        QCOMPARE(LoggedInRoom(), Platform().Room().roomId);
        // 丙's line arrives once; nothing is recounted or reset by the return.
        if (moment != Moment::StartsWhileAway)
            QTRY_COMPARE_WITH_TIMEOUT(lines_dispatched_, linesBefore + 1, kWaitMs);
        QCOMPARE(Counts(), back);

        QVERIFY(Say({{"甲", "2"}, {"乙", "1"}, {"丁", "2"}, {"戊", "3 都行"}}));
        QCOMPARE(Counts(), expected);

        // The countdown went on where it was: the vote ends on its 60th tick, neither sooner nor later.
        if (moment != Moment::EndsWhileAway) {
            QCOMPARE(voteStates.count(), 1);
            Tick(kVoteTicks - ticks - 1);
            QCOMPARE(voteStates.count(), 1);
            Tick(1);
            QCOMPARE(voteStates.count(), 2);
            QCOMPARE(voteStates.last().at(0).toBool(), false);
        }
        QCOMPARE(Counts(), expected); // the last vote stays shown
    }

    // 甲's gift is thanked before the fault; 乙's is the last notice the server writes before the
    // connection goes (same turn); 丙's comes after the return. Each is thanked once.
    void giftThankedOnceAcrossTheFault_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("chat dropped") << Fault::Drop;
        QTest::newRow("logins refused") << Fault::Refuse;
    }
    void giftThankedOnceAcrossTheFault()
    {
        QFETCH(Fault, fault);
        QTRY_VERIFY_WITH_TIMEOUT(Platform().StreamerSession(), kWaitMs);
        SceneItem* item = thanks_item_ = rig_->Add(QStringLiteral("ThankeryPlugin"), QStringLiteral("thanks"));
        QVERIFY(item);
        item->GetElement()->GetElement(L"data")->SetInt(L"thankery_MaxShowCount", 10);
        item->GetSource()->UpdateSettings();
        QObject* thanks = SourceObject(item->GetSource());
        const auto shown = [thanks] {
            QString text;
            QMetaObject::invokeMethod(thanks, "Text", Qt::DirectConnection, Q_RETURN_ARG(QString, text));
            return text;
        };

        QVERIFY(Gift(QStringLiteral("甲"), 1, 1));
        QCOMPARE(thanks->property("thanksShown").toInt(), 1);

        QSignalSpy chatStates(Chat(), &VelmarDanmuSystem::StatusChange);
        const int refusedBefore = refused_;
        Platform().SendGift(QStringLiteral("乙"), 2, 2);
        BeginFault(fault);
        QVERIFY(AwaitBack(fault, refusedBefore, chatStates));
        QCOMPARE(LoggedInRoom(), Platform().Room().roomId);
        QTRY_COMPARE_WITH_TIMEOUT(thanks->property("thanksShown").toInt(), 2, kWaitMs);

        // Anything sent again for the earlier gifts would come before a gift sent now.
        QVERIFY(Gift(QStringLiteral("丙"), 3, 1));
        QCOMPARE(thanks->property("thanksShown").toInt(), 3);
        const QString text = shown();
        QCOMPARE(text.count(Thanks(QStringLiteral("甲"), 1, QStringLiteral("鲜花"))), 1);
        QCOMPARE(text.count(Thanks(QStringLiteral("乙"), 2, QStringLiteral("棒棒糖"))), 1);
        QCOMPARE(text.count(Thanks(QStringLiteral("丙"), 1, QStringLiteral("火箭"))), 1);
        QCOMPARE(text.count(QStringLiteral("谢谢")), 3);
    }
};

QTEST_MAIN(TestOverlaysAcrossReconnect)
#include "tst_overlaysacrossreconnect.moc"
