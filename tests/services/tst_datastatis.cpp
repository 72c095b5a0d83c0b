// Usage statistics against the simulated statistics service: which events are sent, with which key,
// and the service's message shown in a box (answered by the test) on the GUI thread.
#include "ApiTestHelpers.h"
#include "DataStatis.h"
#include "HttpManager.h"
#include "SimPlatform.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

using D = VelmarBaseDataCenter;

namespace {

/// Answers every message box that shows up while it lives (ok button) and notes what it said and
/// on which thread it ran.
class BoxWatcher {
public:
    // The timer runs on the thread that builds the watcher, which in these tests is the GUI
    // thread. It keeps firing inside a modal box's own event loop, so it can answer the box. shown
    // counts every box answered; the texts are those of the last one.
    BoxWatcher()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() != QLatin1String("message_box_win"))
                return;
            ++shown;
            title = modal->findChild<QLabel*>(QStringLiteral("title_label"))->text();
            QLabel* label = modal->findChild<QLabel*>(QStringLiteral("text_label"));
            text = label->text();
            alignment = label->alignment();
            // Records whether the box was handled on the application's thread.
            gui_thread = QThread::currentThread() == qApp->thread();
            // Clicking ok closes the box and returns control to the code that showed it.
            QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("ok_btn")), Qt::LeftButton);
        });
        timer_.start();
    }
    int shown = 0;
    QString title;
    QString text;
    Qt::Alignment alignment;
    bool gui_thread = false;

private:
    QTimer timer_;
};

} // namespace

class DataStatisTest : public QObject {
    Q_OBJECT
private:
    SimPlatform platform_{false, 0};

    // The etype of every request to "/" in sending order; each is one reported event.
    QStringList Sent()
    {
        QStringList keys;
        for (const SimApiServer::Request& r : platform_.Api().requestsTo("/"))
            keys << at::Text(r.param("etype"));
        return keys;
    }

    // All three ids must be nonzero for anything to be sent; nothingBeforeLogin zeroes each in
    // turn. They reappear in the request as roomid=520&uid=10086&gid=4242.
    static void LogIn()
    {
        D::room_id_ = 520;
        D::uid_ = 10086;
        D::gid_ = 4242;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(platform_.Start());
    }

    void init()
    {
        // The answer is set to code 0 so no message box shows unless a test asks for one.
        at::ResetClientFor(platform_);
        platform_.Api().setStatisAnswer(QJsonObject{{"code", 0}});
        // A new DataStatis per test function: user events already reported by an earlier object
        // would otherwise be skipped.
        Singleton<DataStatis>::Release();
        LogIn();
    }

    void cleanupTestCase()
    {
        Singleton<DataStatis>::Release();
        Singleton<HttpManager>::Release();
    }

    // Numbers 0–75 map to click keys and 76–87 to user keys. Anything outside maps to an empty
    // key.
    void keys_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("key");
        QTest::newRow("first") << 0 << "pc_vororiru_click_count_three_login";
        QTest::newRow("click 43") << 43 << "pc_vororiru_click_count_right_click";
        QTest::newRow("click 58") << 58 << "pc_vororiru_click_count_nav_game_source_compatibility";
        QTest::newRow("last click") << 75 << "pc_vororiru_click_count_end_record";
        QTest::newRow("first user") << 76 << "pc_vororiru_user_count_feedback";
        QTest::newRow("user 79") << 79 << "pc_vororiru_user_count_startlive_30minute";
        QTest::newRow("last user") << 87 << "pc_vororiru_user_count_success_screen_times";
        QTest::newRow("88") << 88 << "";
        QTest::newRow("-1") << -1 << "";
    }

    void keys()
    {
        QFETCH(int, n);
        QFETCH(QString, key);
        QCOMPARE(Singleton<DataStatis>::Instance(true)->Key(n), key);
    }

    // A user event is sent once per object, a click event every time, and an out-of-range number
    // never. 87 added twice gives one request.
    void reports_data()
    {
        QTest::addColumn<QList<int>>("events");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("user event once") << QList<int>{76, 76}
                                         << QStringList{"pc_vororiru_user_count_feedback"};
        QTest::newRow("click event every time") << QList<int>{0, 0}
                                                << QStringList{"pc_vororiru_click_count_three_login",
                                                               "pc_vororiru_click_count_three_login"};
        QTest::newRow("out of range ignored") << QList<int>{88, -1, 1000, INT_MIN} << QStringList{};
        QTest::newRow("boundaries") << QList<int>{75, 87, 87}
                                    << QStringList{"pc_vororiru_click_count_end_record",
                                                   "pc_vororiru_user_count_success_screen_times"};
    }

    void reports()
    {
        QFETCH(QList<int>, events);
        QFETCH(QStringList, sent);
        DataStatis* statis = Singleton<DataStatis>::Instance(true);
        for (int n : events)
            statis->Add(n);
        QCOMPARE(Sent(), sent);
        if (!sent.isEmpty()) {
            QCOMPARE(at::Text(platform_.Api().lastRequest().target),
                     QStringLiteral("/?c=api&a=appLog&content=pc&roomid=520&uid=10086&gid=4242&etype=") + sent.last());
        }
    }

    // Setting a user event's flag to 1 marks it as reported, so Add sends nothing and leaves the
    // flag as it was.
    void suppressionFlag()
    {
        DataStatis* statis = Singleton<DataStatis>::Instance(true);
        QCOMPARE(statis->GetUserData(80), 0);
        statis->SetUserData(80, 1);
        statis->Add(80);
        statis->Add(80);
        QCOMPARE(Sent(), QStringList());
        QCOMPARE(statis->GetUserData(80), 1);
        // A flag under a click event's number does not stop it.
        statis->SetUserData(8, 1);
        statis->Add(8);
        QCOMPARE(Sent(), QStringList({"pc_vororiru_click_count_nav_room_admin"}));
    }

    void nothingBeforeLogin_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("gid");
        QTest::newRow("no room") << 0 << 10086 << 4242;
        QTest::newRow("no user") << 520 << 0 << 4242;
        QTest::newRow("no chat id") << 520 << 10086 << 0;
    }

    // With any id at 0 nothing is sent. User event 77 is still marked as reported then, so after
    // login only click 1 goes out.
    void nothingBeforeLogin()
    {
        QFETCH(int, room);
        QFETCH(int, uid);
        QFETCH(int, gid);
        D::room_id_ = room;
        D::uid_ = uid;
        D::gid_ = gid;
        DataStatis* statis = Singleton<DataStatis>::Instance(true);
        statis->Add(77);
        statis->Add(1);
        QCOMPARE(Sent(), QStringList());
        // After login the user event counts as reported already; clicks are sent.
        LogIn();
        statis->Add(77);
        statis->Add(1);
        QCOMPARE(Sent(), QStringList({"pc_vororiru_click_count_advertise"}));
    }

    void newObjectReportsAgain()
    {
        // Release destroys the object, and the new one reports user event 78 again: 2 requests.
        Singleton<DataStatis>::Instance(true)->Add(78);
        Singleton<DataStatis>::Release();
        Singleton<DataStatis>::Instance(true)->Add(78);
        QCOMPARE(Sent().size(), 2);
    }

    // A nonzero code, as a number or as text, shows the message. A missing code or a body that is
    // not JSON shows nothing.
    void serviceMessage_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("code 0: nothing") << QByteArray("{\"code\":0,\"message\":\"ok\"}") << 0 << "";
        QTest::newRow("code 1: the message") << QByteArray("{\"code\":1,\"message\":\"统计服务维护中\"}") << 1 << "统计服务维护中";
        QTest::newRow("code as text") << QByteArray("{\"code\":\"2\",\"message\":\"m\"}") << 1 << "m";
        QTest::newRow("no code: nothing") << QByteArray("{\"message\":\"x\"}") << 0 << "";
        QTest::newRow("not JSON: nothing") << QByteArray("busy") << 0 << "";
    }

    void serviceMessage()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, shown);
        QFETCH(QString, text);
        SimApiServer::Script script;
        script.body = answer.toStdString();
        // The script replaces the answer for "/". It is cleared right after Add so later tests get
        // the default code-0 answer.
        platform_.Api().script("/", script);
        BoxWatcher watcher;
        Singleton<DataStatis>::Instance(true)->Add(5);
        platform_.Api().clearScripts();
        // Checked with no wait: on the GUI thread, the request and any box are done by the time
        // Add returns.
        QCOMPARE(watcher.shown, shown);
        if (shown) {
            QCOMPARE(watcher.title, QStringLiteral("提示"));
            QCOMPARE(watcher.text, text);
            QCOMPARE(watcher.alignment, Qt::AlignHCenter | Qt::AlignVCenter);
        }
    }

    void failedRequestShowsNothing()
    {
        D::uid_ = 10086;
        {
            VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
            // Port 1 on the local machine, where no service is expected to answer, so the request
            // fails before reaching the simulated server.
            settings.setValue(QLatin1String(VelmarApiSettings::kStatisUrlKey), QStringLiteral("http://127.0.0.1:1/?c=api"));
        }
        BoxWatcher watcher;
        Singleton<DataStatis>::Instance(true)->Add(3);
        QCOMPARE(watcher.shown, 0);
        QCOMPARE(platform_.Api().requestCount(), size_t(0));
    }

    void otherThreadsReportOnTheGuiThread()
    {
        platform_.Api().setStatisAnswer(QJsonObject{{"code", 1}, {"message", "来自工作线程"}});
        DataStatis* statis = Singleton<DataStatis>::Instance(true);
        BoxWatcher watcher;
        // Add runs on a worker thread. statis stays valid because the singleton is released only
        // in init and cleanupTestCase.
        std::unique_ptr<QThread> worker(QThread::create([statis] { statis->Add(76); }));
        worker->start();
        QVERIFY(worker->wait(5000));
        // The box shows only once the GUI thread's event loop runs, which QTRY does while polling,
        // after the worker has already ended.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.shown, 1, 5000);
        QVERIFY(watcher.gui_thread);
        QCOMPARE(watcher.text, QStringLiteral("来自工作线程"));
        QCOMPARE(Sent(), QStringList({"pc_vororiru_user_count_feedback"}));
    }
};

QTEST_MAIN(DataStatisTest)
#include "tst_datastatis.moc"
