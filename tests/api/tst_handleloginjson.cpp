// Loading the shared store from a login: the login members, then room, gifts and chat credentials
// fetched from the platform, in that order.
#include "ApiTestHelpers.h"
#include "HttpManager.h"
#include "SimPlatform.h"
#include "VelmarHttpAPI.h"

#include <QTest>

using D = VelmarBaseDataCenter;

// The store members on D are static, so values set by one test are still there in the next;
// several tests seed a value first or check one left by an earlier load. One simulated platform,
// started once, serves every test.
class HandleLoginJsonTest : public QObject {
    Q_OBJECT
private:
    SimPlatform platform_{false, 0};

    // Signs in with the simulated room's credentials and returns the answer's "data" object, the
    // user object HandleLoginJson takes. Each call signs in afresh, so the token inside matches
    // the platform's current session.
    QJsonObject LoggedInUser()
    {
        const QJsonObject answer = VelmarHttpAPI::Http_Login(platform_.Room().account, platform_.Room().password);
        return answer.value(QLatin1String("data")).toObject();
    }

    // Lists the path of each request the simulator recorded, in arrival order. Calling
    // clearRequests just before HandleLoginJson limits the list to the fetches that call made.
    QStringList Paths()
    {
        QStringList paths;
        for (const SimApiServer::Request& r : platform_.Api().requests())
            paths << at::Text(r.path);
        return paths;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(platform_.Start());
        // A room whose chat servers are named in its answer.
        platform_.UpdateRoom([](SimRoom& room) {
            // The room keeps its server list base64-encoded, so plain JSON naming one server on
            // port 4567 is encoded here; fillsTheStore finds that port again in danmu_servers_.
            room.serversText = QString::fromLatin1(
                QByteArray("{\"list\":[{\"ip\":\"127.0.0.1\",\"port\":4567,\"chatroom_id\":1,\"id\":9}]}").toBase64());
        });
    }

    void init()
    {
        at::ResetClientFor(platform_);
    }

    void cleanupTestCase()
    {
        Singleton<HttpManager>::Release();
    }

    void fillsTheStore()
    {
        const QJsonObject user = LoggedInUser();
        // Drops the login request, so Paths() below holds only what HandleLoginJson itself asked
        // for.
        platform_.Api().clearRequests();
        D::HandleLoginJson(user);

        QCOMPARE(D::uid_, 10086);
        QCOMPARE(D::nick_name_, QStringLiteral("维玛主播"));
        QCOMPARE(D::avatar_url_, QStringLiteral("https://img.velmar.invalid/avatar/10086.png"));
        QCOMPARE(D::room_id_, 520);
        QCOMPARE(D::room_url_, QStringLiteral("520"));
        QCOMPARE(D::account_, QStringLiteral("velmar_streamer"));
        QCOMPARE(D::token_, platform_.Room().token);
        QCOMPARE(D::email_, QStringLiteral("streamer@velmar.invalid"));
        QCOMPARE(D::login_ip_, QStringLiteral("127.0.0.1"));
        // Room answer
        QCOMPARE(D::stream_id_, QStringLiteral("v5200001"));
        QCOMPARE(D::room_classify_id_, 7);
        QCOMPARE(D::logo_pos_, 2);
        QCOMPARE(D::danmu_servers_.size(), 1);
        QCOMPARE(D::danmu_servers_.at(0).toObject().value(QLatin1String("port")).toInt(), 4567);
        // Gift answer
        QCOMPARE(D::room_gift_map_.size(), 3);
        QCOMPARE(D::room_gift_map_.value(3).name, QStringLiteral("火箭"));
        QCOMPARE(D::room_gift_map_.value(3).price, 5000);
        // Chat credentials
        QCOMPARE(D::gid_, 4242);
        QCOMPARE(D::sid_, QStringLiteral("chat-sid-9d2c41"));
        QCOMPARE(D::danmu_time_stamp_, 1700000000);

        // Room, gifts, then chat credentials. The credentials request comes last, so lastRequest()
        // is that POST: its body carries the uid and its sid parameter is the session token from
        // the login.
        QCOMPARE(Paths(), QStringList({QStringLiteral("/static/v2.1/room/520.json"), QStringLiteral("/static/v2.2/gifts/520.json"),
                                       QStringLiteral("/public/room.viewer")}));
        QCOMPARE(at::Bytes(platform_.Api().lastRequest().body), QByteArray("uid=10086"));
        QCOMPARE(at::Text(platform_.Api().lastRequest().param("sid")), platform_.Room().token);
    }

    void roomUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("kept");
        QTest::newRow("several segments") << "https://www.velmar.invalid/room/v/520" << "520";
        QTest::newRow("no slash") << "velmar520" << "velmar520";
        QTest::newRow("trailing slash") << "room/520/" << "";
    }

    void roomUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, kept);
        QJsonObject user = LoggedInUser();
        user.insert(QStringLiteral("roomUrl"), url);
        D::HandleLoginJson(user);
        QCOMPARE(D::room_url_, kept);
    }

    void withoutRoomId()
    {
        // A missing "roomId" reads as -1, which is not 0: the room is asked for as -1.
        QJsonObject user = LoggedInUser();
        user.remove(QStringLiteral("roomId"));
        platform_.Api().clearRequests();
        D::HandleLoginJson(user);
        QCOMPARE(D::room_id_, -1);
        // Only the first two paths are compared because the uid is still non-zero, so the
        // credentials request follows them.
        QCOMPARE(Paths().mid(0, 2), QStringList({QStringLiteral("/static/v2.1/room/-1.json"), QStringLiteral("/static/v2.2/gifts/-1.json")}));
        // The platform knows no such room: the store keeps what it had.
        QCOMPARE(D::room_gift_map_.size(), 0);
        // The value from an earlier successful load survives, because the static store is left
        // alone when the room answer fails.
        QCOMPARE(D::stream_id_, QStringLiteral("v5200001"));
    }

    void roomIdZeroSkipsRoomAndGifts()
    {
        QJsonObject user = LoggedInUser();
        user.insert(QStringLiteral("roomId"), 0);
        platform_.Api().clearRequests();
        D::HandleLoginJson(user);
        // With roomId 0 neither the room file nor the gift file is fetched; only the credentials
        // request goes out.
        QCOMPARE(Paths(), QStringList({QStringLiteral("/public/room.viewer")}));
    }

    void uidZeroSkipsCredentials()
    {
        QJsonObject user = LoggedInUser();
        user.insert(QStringLiteral("uid"), 0);
        // Seeded non-zero so the test can see gid_ reset to 0 even though no credentials request
        // is made.
        D::gid_ = 77;
        platform_.Api().clearRequests();
        D::HandleLoginJson(user);
        QCOMPARE(D::gid_, 0);
        QVERIFY(!Paths().contains(QStringLiteral("/public/room.viewer")));
        // The two requests left are the room file and the gift file.
        QCOMPARE(Paths().size(), 2);
    }

    void refusedCredentials()
    {
        D::sid_ = QStringLiteral("old-sid");
        D::danmu_time_stamp_ = 12;
        D::gid_ = 5;
        // The answer has a non-zero code but a complete data object. The test expects gid_ to
        // become 0 while sid_ and the time stamp keep their seeded values, so the data of a
        // refused answer must not be read.
        SimApiServer::Script refused;
        refused.body = "{\"code\":3,\"message\":\"busy\",\"data\":{\"gid\":1,\"sid\":\"new\",\"timestamp\":2}}";
        platform_.Api().script("/public/room.viewer", refused);
        D::HandleLoginJson(LoggedInUser());
        QCOMPARE(D::gid_, 0);
        QCOMPARE(D::sid_, QStringLiteral("old-sid"));
        QCOMPARE(D::danmu_time_stamp_, 12);
    }

    void failedRoomKeepsStore()
    {
        // A good load first fills the gift map. Then both room files answer 503 and the room's
        // videoId changes, and the store must still hold the old gifts and stream id.
        D::HandleLoginJson(LoggedInUser());
        QCOMPARE(D::room_gift_map_.size(), 3);
        SimApiServer::Script down;
        down.status = 503;
        platform_.Api().script("/static/v2.1/room/520.json", down);
        platform_.Api().script("/static/v2.2/gifts/520.json", down);
        platform_.UpdateRoom([](SimRoom& room) { room.videoId = QStringLiteral("changed"); });
        D::HandleLoginJson(LoggedInUser());
        QCOMPARE(D::room_gift_map_.size(), 3);
        QCOMPARE(D::stream_id_, QStringLiteral("v5200001"));
        // Puts the videoId back, since the tests that follow share the same simulated room.
        platform_.UpdateRoom([](SimRoom& room) { room.videoId = QStringLiteral("v5200001"); });
    }
};

QTEST_GUILESS_MAIN(HandleLoginJsonTest)
#include "tst_handleloginjson.moc"
