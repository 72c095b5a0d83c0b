// Every endpoint of the platform API against the simulated platform: the exact request on the wire
// (method, raw target, headers, body) and the platform's answer.
#include "ApiTestHelpers.h"
#include "SimPlatform.h"
#include "VelmarHttpAPI.h"

#include "HttpManager.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>

using Call = std::function<QJsonObject()>;
// Registers the std::function type with Qt's meta-type system so a QTest data column can hold it.
// Each row then carries the call under test as a value.
Q_DECLARE_METATYPE(Call)

namespace {

using namespace VelmarHttpAPI;

// The session used by signed calls: characters that must be escaped in a query, and a version with
// a space and a non-ASCII character.
const QString kToken = QStringLiteral("tk+/=9&x");
// The version holds a space and a non-ASCII character, so both must come out percent-encoded in
// kSigned.
const QString kVersion = QStringLiteral("2.3.1 测");
// The query every signed call appends: kToken percent-encoded ('+' as %2B, '/' as %2F, '=' as %3D,
// '&' as %26), then publisher=1, then kVersion with the space as %20 and 测 as its three UTF-8
// bytes. A raw '&' in the token would split it into a second parameter.
const QByteArray kSigned = "?sid=tk%2B%2F%3D9%26x&publisher=1&ver=2.3.1%20%E6%B5%8B";
// Content-Type expected on every form-encoded POST.
const QByteArray kForm = "application/x-www-form-urlencoded";

/// Answers one request with {"code":0} after collecting all of it, so that the bytes the client
/// wrote can be compared byte for byte.
class RawCapture : public QObject {
public:
    // Listens on a localhost port the system picks (port 0); base() reads the port back. Bytes
    // accumulate in data_ across readyRead signals because a request can arrive in pieces, and
    // nothing is parsed until the blank line ending the headers has come.
    RawCapture()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                data_ += socket->readAll();
                // end is the offset of the CRLFCRLF that closes the head; it is -1 until the whole
                // head has arrived.
                const int end = data_.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                int length = 0;
                // Header names are matched case-insensitively. "content-length:" is 15 characters
                // long, so mid(15) is the value. Without the header, length stays 0 and the body
                // is taken as empty.
                for (const QByteArray& line : data_.left(end).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toInt();
                }
                // Waits for the whole body: the head, the four bytes of CRLFCRLF, then length
                // bytes. For example, a 120-byte head with Content-Length 30 needs at least 154
                // bytes buffered.
                if (data_.size() < end + 4 + length)
                    return;
                // head_ excludes the closing blank line; body_ is exactly length bytes, even if
                // more was buffered.
                head_ = data_.left(end);
                body_ = data_.mid(end + 4, length);
                // Content-Length 10 is the byte count of {"code":0}. Connection: close, together
                // with disconnectFromHost, ends the exchange so the client reads the answer and
                // does not wait for more.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\n"
                              "Connection: close\r\n\r\n{\"code\":0}");
                socket->disconnectFromHost();
            });
        });
    }
    // Base URL with a trailing slash, meant for VelmarBaseDataCenter::http_base_url_.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    QByteArray head_;
    QByteArray body_;

private:
    QTcpServer server_;
    QByteArray data_;
};

// Returns the trimmed value of the first header whose name matches case-insensitively, or an empty
// array when none does. Lines are split on '\n' only; trimming removes the trailing '\r'. The
// colon > 0 test skips lines without a name.
QByteArray HeaderOf(const QByteArray& head, const QByteArray& name)
{
    for (const QByteArray& line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

} // namespace

// init resets the client and then gives both the simulated room and the client the same token,
// kToken, so signed calls are accepted. It also sets the version, so every signed target ends in
// kSigned.
class VelmarHttpAPITest : public QObject {
    Q_OBJECT
private:
    SimPlatform platform_{false, 0};

private slots:
    void initTestCase()
    {
        QVERIFY(platform_.Start());
    }

    void init()
    {
        at::ResetClientFor(platform_);
        // Platform and client must hold the same session; a mismatch makes signed calls answer
        // kNotLoggedIn, as signedWithWrongToken shows.
        platform_.UpdateRoom([](SimRoom& room) { room.token = kToken; });
        VelmarBaseDataCenter::token_ = kToken;
        VelmarBaseDataCenter::version_ = kVersion;
    }

    void cleanupTestCase()
    {
        Singleton<HttpManager>::Release();
    }

    // Each row gives the call, the method, the raw target including the query, the Content-Type
    // header (empty when none is sent), the exact body, and the expected answer code. A code of -1
    // means the answer's code is not checked.
    void endpoints_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");

        QTest::newRow("Http_Login") << Call([] { return Http_Login(QStringLiteral("velmar_streamer"), QStringLiteral("correct horse 7")); })
            << QByteArray("POST") << QByteArray("/auth/user.login") << kForm
            << QByteArray("account=velmar_streamer&password=correct%20horse%207") << 0;
        QTest::newRow("Http_Login wrong password") << Call([] { return Http_Login(QStringLiteral("velmar_streamer"), QStringLiteral("x&y")); })
            << QByteArray("POST") << QByteArray("/auth/user.login") << kForm
            << QByteArray("account=velmar_streamer&password=x%26y") << int(SimApiServer::kBadLogin);
        // The captcha fields follow account and password in the order challenge, seccode,
        // validate, with ' ', '|' and '=' encoded as %20, %7C and %3D. The target is signed,
        // unlike plain Http_Login.
        QTest::newRow("Http_Login_Geetest") << Call([] {
            return Http_Login_Geetest(QStringLiteral("velmar_streamer"), QStringLiteral("correct horse 7"),
                                      QJsonObject{{"geetest_challenge", "c h"}, {"geetest_seccode", "s|1"}, {"geetest_validate", "v=1"}});
        }) << QByteArray("POST") << QByteArray("/auth/user.login" + kSigned) << kForm
           << QByteArray("account=velmar_streamer&password=correct%20horse%207&geetest_challenge=c%20h&geetest_seccode=s%7C1&geetest_validate=v%3D1")
           << int(SimApiServer::kBadCaptcha); // a challenge the platform never issued
        QTest::newRow("Http_Login_Third") << Call([] { return Http_Login_Third(QStringLiteral("third-party-sid-7f3a")); })
            << QByteArray("GET") << QByteArray("/user/user.info?sid=third-party-sid-7f3a") << kForm << QByteArray() << 0;
        // A sid containing '&' and '=' is encoded into one value, so no uid parameter reaches the
        // platform; the platform sees the whole string as an unknown session.
        QTest::newRow("Http_Login_Third cannot add a parameter") << Call([] { return Http_Login_Third(QStringLiteral("x&uid=1")); })
            << QByteArray("GET") << QByteArray("/user/user.info?sid=x%26uid%3D1") << kForm << QByteArray()
            << int(SimApiServer::kNotLoggedIn);
        // This GET sends no Content-Type, and its row uses -1, so the answer's code is not
        // compared.
        QTest::newRow("Http_Geetest_Info") << Call([] { return Http_Geetest_Info(); })
            << QByteArray("GET") << QByteArray("/auth/user.geetest_str") << QByteArray() << QByteArray() << -1;
        QTest::newRow("Http_CheckVersion") << Call([] { return Http_CheckVersion(QStringLiteral("2.3.1 beta"), QStringLiteral("pc"), false); })
            << QByteArray("POST") << QByteArray("/static/v2.1/apps/tools/pc/version.json") << kForm
            << QByteArray("version=2.3.1%20beta") << 0;
        // The beta flag puts "/api" in front of the same version path.
        QTest::newRow("Http_CheckVersion beta") << Call([] { return Http_CheckVersion(QStringLiteral("2.3.1"), QStringLiteral("pc"), true); })
            << QByteArray("POST") << QByteArray("/api/static/v2.1/apps/tools/pc/version.json") << kForm
            << QByteArray("version=2.3.1") << 0;
        // The type is encoded as a single path segment: "../x" becomes "..%2Fx", so its slash
        // cannot start a new segment.
        QTest::newRow("Http_CheckVersion type encoded") << Call([] { return Http_CheckVersion(QStringLiteral("1"), QStringLiteral("../x"), false); })
            << QByteArray("POST") << QByteArray("/static/v2.1/apps/tools/..%2Fx/version.json") << kForm
            << QByteArray("version=1") << 0;
        QTest::newRow("Http_DataStatis") << Call([] { return Http_DataStatis(520, 10086, 4242, QStringLiteral("pc_vororiru_user_count_login")); })
            << QByteArray("GET") << QByteArray("/?c=api&a=appLog&content=pc&roomid=520&uid=10086&gid=4242&etype=pc_vororiru_user_count_login")
            << QByteArray() << QByteArray() << 0;
        // '&', '=', the space and 事 in the key are all encoded, so the key cannot add a uid
        // parameter of its own.
        QTest::newRow("Http_DataStatis key encoded") << Call([] { return Http_DataStatis(1, 2, 3, QStringLiteral("k&uid=9 事")); })
            << QByteArray("GET") << QByteArray("/?c=api&a=appLog&content=pc&roomid=1&uid=2&gid=3&etype=k%26uid%3D9%20%E4%BA%8B")
            << QByteArray() << QByteArray() << 0;
        // type=6 and publisher=128 come first. env is a text built from the os, ip and version
        // arguments and sent percent-encoded as one value, followed by content, contact and
        // attachment, each encoded.
        QTest::newRow("Http_FeedBack") << Call([] {
            return Http_FeedBack(QStringLiteral("卡顿 & ok"), QStringLiteral("http://h/a.png"), QStringLiteral("qq:1"),
                                 QStringLiteral("Linux 6"), QStringLiteral("2.3.1"), QStringLiteral("10.0.0.1"));
        }) << QByteArray("POST") << QByteArray("/public/suggest.save" + kSigned) << kForm
           << QByteArray("type=6&publisher=128"
                         "&env=%7B%20%22os%22%3A%20%22Linux%206%22%2C%20%22ip%22%3A%20%2210.0.0.1%22%2C%22appVer%22%3A%20%222.3.1%22%20%7D%20"
                         "&content=%E5%8D%A1%E9%A1%BF%20%26%20ok&contact=qq%3A1&attachment=http%3A%2F%2Fh%2Fa.png")
           << 0;
        QTest::newRow("Http_GetAuditeState") << Call([] { return Http_GetAuditeState(); })
            << QByteArray("GET") << QByteArray("/anchor/anchor.applyStatus" + kSigned) << QByteArray() << QByteArray() << 0;
        QTest::newRow("Http_GetBlockList") << Call([] { return Http_GetBlockList(520, 20, 1); })
            << QByteArray("GET") << QByteArray("/user/block.list/520/20-1.json" + kSigned) << QByteArray() << QByteArray() << 0;
        QTest::newRow("Http_GetCoverStatus") << Call([] { return Http_GetCoverStatus(); })
            << QByteArray("GET") << QByteArray("/anchor/cover.isupload" + kSigned) << QByteArray() << QByteArray() << 0;
        QTest::newRow("Http_GetLiveClassify") << Call([] { return Http_GetLiveClassify(); })
            << QByteArray("GET") << QByteArray("/static/v2.2/game/lists/1/app.json") << QByteArray() << QByteArray() << 0;
        QTest::newRow("Http_GetLoginAds") << Call([] { return Http_GetLoginAds(); })
            << QByteArray("GET") << QByteArray("/static/v2.1/ads/new/vororiru-login/1/0/0.json") << QByteArray() << QByteArray() << 0;
        // The dates go out as yyyy-MM-dd, and the call's own parameters follow the signed query
        // with '&'.
        QTest::newRow("Http_GetReceiveGiftList") << Call([] { return Http_GetReceiveGiftList(QDate(2017, 3, 1), QDate(2017, 3, 2), 20, 0); })
            << QByteArray("GET") << QByteArray("/user/log.giftget" + kSigned + "&stime=2017-03-01&etime=2017-03-02&nums=20&start=0")
            << QByteArray() << QByteArray() << 0;
        QTest::newRow("Http_GetRoomDanmuInfo") << Call([] { return Http_GetRoomDanmuInfo(10086); })
            << QByteArray("POST") << QByteArray("/public/room.viewer" + kSigned) << kForm << QByteArray("uid=10086") << 0;
        QTest::newRow("Http_GetRoomGiftList") << Call([] { return Http_GetRoomGiftList(520); })
            << QByteArray("GET") << QByteArray("/static/v2.2/gifts/520.json") << QByteArray() << QByteArray() << 0;
        QTest::newRow("Http_GetRoomInfo_WithDomain") << Call([] { return Http_GetRoomInfo_WithDomain(QStringLiteral("velmar520")); })
            << QByteArray("GET") << QByteArray("/static/v2.1/room/domain/velmar520.json") << QByteArray() << QByteArray() << 0;
        // Slash, '?', '#', the space and 维 are encoded, so the domain stays one segment; the
        // simulator knows no such room.
        QTest::newRow("Http_GetRoomInfo_WithDomain encoded") << Call([] { return Http_GetRoomInfo_WithDomain(QStringLiteral("a/../b?c#d 维")); })
            << QByteArray("GET") << QByteArray("/static/v2.1/room/domain/a%2F..%2Fb%3Fc%23d%20%E7%BB%B4.json") << QByteArray()
            << QByteArray() << int(SimApiServer::kNoSuchRoom);
        QTest::newRow("Http_GetRoomInfo_WithRoomId") << Call([] { return Http_GetRoomInfo_WithRoomId(520); })
            << QByteArray("GET") << QByteArray("/static/v2.1/room/520.json") << QByteArray() << QByteArray() << 0;
        QTest::newRow("Http_GetRoomInfo_WithUid") << Call([] { return Http_GetRoomInfo_WithUid(10086); })
            << QByteArray("GET") << QByteArray("/static/v2.1/room/user/10086.json") << QByteArray() << QByteArray() << 0;
        QTest::newRow("Http_GetVideoClassify") << Call([] { return Http_GetVideoClassify(); })
            << QByteArray("GET") << QByteArray("/static/v2.2/video/cat.json" + kSigned) << QByteArray() << QByteArray() << 0;
        QTest::newRow("Http_SetRoomInfo") << Call([] { return Http_SetRoomInfo(QStringLiteral("新标题 #1"), 7); })
            << QByteArray("POST") << QByteArray("/anchor/live_user.editinfo" + kSigned) << kForm
            << QByteArray("title=%E6%96%B0%E6%A0%87%E9%A2%98%20%231&gameId=7") << 0;
        QTest::newRow("Http_StartLive") << Call([] { return Http_StartLive(3); })
            << QByteArray("GET") << QByteArray("/anchor/live_user.startlive" + kSigned + "&source=live_tool&publishUrl=3")
            << QByteArray() << QByteArray() << 0;
        QTest::newRow("Http_StopLive") << Call([] { return Http_StopLive(); })
            << QByteArray("GET") << QByteArray("/anchor/live_user.stoplive" + kSigned + "&source=live_tool")
            << QByteArray() << QByteArray() << 0;
        // The image bytes are sent base64 and then percent-encoded: 0xFB 0xFF is "+/8=" in base64,
        // which appears as %2B%2F8%3D.
        QTest::newRow("Http_UploadVideo_Img") << Call([] { return Http_UploadVideo_Img(QStringLiteral("png"), QByteArray("\xfb\xff")); })
            << QByteArray("POST") << QByteArray("/anchor/videos.uploadVideoImg" + kSigned) << kForm
            << QByteArray("fileExt=png&file=%2B%2F8%3D") << 0;
        QTest::newRow("Http_AccelerateResult") << Call([] { return Http_AccelerateResult(520, 1); })
            << QByteArray("GET") << QByteArray("/anchor/live_user.liveresult" + kSigned + "&roomId=520&result=1")
            << QByteArray() << QByteArray() << 0;
    }

    // Runs the row's call and checks that exactly one request reached the simulator, then compares
    // method, target, Content-Type and body byte for byte. An "error" member in the answer marks a
    // failed request, and the answer is printed as JSON to show why.
    void endpoints()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, code);

        const QJsonObject answer = call();
        QCOMPARE(platform_.Api().requestCount(), size_t(1));
        const SimApiServer::Request r = platform_.Api().lastRequest();
        QCOMPARE(at::Bytes(r.method), method);
        QCOMPARE(at::Bytes(r.target), target);
        QCOMPARE(at::Bytes(r.header("Content-Type")), contentType);
        QCOMPARE(at::Bytes(r.body), body);
        QVERIFY2(!answer.contains(QLatin1String("error")), qPrintable(QJsonDocument(answer).toJson()));
        // Rows with code -1 skip this comparison.
        if (code >= 0)
            QCOMPARE(answer.value(QLatin1String("code")).toInt(-99), code);
    }

    // Each login call must send its client header with the value vl_tool: the captcha login uses
    // vlnewclient, the other two use vlclient.
    void loginHeaders_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("Http_Login") << Call([] { return Http_Login(QStringLiteral("a"), QStringLiteral("b")); }) << QByteArray("vlclient");
        QTest::newRow("Http_Login_Geetest") << Call([] { return Http_Login_Geetest(QStringLiteral("a"), QStringLiteral("b"), {}); })
                                            << QByteArray("vlnewclient");
        QTest::newRow("Http_Login_Third") << Call([] { return Http_Login_Third(QStringLiteral("s")); }) << QByteArray("vlclient");
    }

    void loginHeaders()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, header);
        call();
        const SimApiServer::Request r = platform_.Api().lastRequest();
        QCOMPARE(at::Bytes(r.header(header.toStdString())), QByteArray("vl_tool"));
        QCOMPARE(at::Bytes(r.header("Content-Type")), kForm);
    }

    void answers()
    {
        // The answer objects come back as the platform sent them.
        const QJsonObject login = Http_Login(QStringLiteral("velmar_streamer"), QStringLiteral("correct horse 7"));
        const QJsonObject user = login.value(QLatin1String("data")).toObject();
        QCOMPARE(user.value(QLatin1String("uid")).toInt(), 10086);
        QCOMPARE(user.value(QLatin1String("token")).toString(), platform_.Room().token);
        // The login answer carries the platform's new session token, which differs from the kToken
        // set in init.
        QVERIFY(user.value(QLatin1String("token")).toString() != kToken);

        QCOMPARE(Http_Geetest_Info().value(QLatin1String("success")).toInt(), 1);
        const QJsonObject room = Http_GetRoomInfo_WithRoomId(520).value(QLatin1String("data")).toObject();
        QCOMPARE(room.value(QLatin1String("videoId")).toString(), QStringLiteral("v5200001"));
        QCOMPARE(Http_GetRoomGiftList(520).value(QLatin1String("data")).toArray().size(), 3);
        const QJsonObject version = Http_CheckVersion(QStringLiteral("1.0"), QStringLiteral("pc"), true);
        QCOMPARE(version.value(QLatin1String("data")).toObject().value(QLatin1String("version")).toString(),
                 QStringLiteral("2.5.0-beta1"));
    }

    // Each row gives the target expected when no session is set and the value expected in the
    // answer's "error" member.
    void signedWithoutToken_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("error");
        // Without a session the signed address is empty: only the call's own additions follow the base.
        QTest::newRow("Http_StopLive") << Call([] { return Http_StopLive(); }) << QByteArray("/&source=live_tool") << 203;
        QTest::newRow("Http_StartLive") << Call([] { return Http_StartLive(5); })
                                        << QByteArray("/&source=live_tool&publishUrl=5") << 203;
        QTest::newRow("Http_GetReceiveGiftList") << Call([] { return Http_GetReceiveGiftList(QDate(2017, 3, 1), QDate(2017, 3, 1), 1, 0); })
                                                 << QByteArray("/&stime=2017-03-01&etime=2017-03-01&nums=1&start=0") << 203;
    }

    void signedWithoutToken()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, target);
        QFETCH(int, error);
        // With the token cleared, the signed part is empty, so the call's own "&..." follows the
        // base path directly and the target starts with "/&".
        VelmarBaseDataCenter::token_.clear();
        const QJsonObject answer = call();
        QCOMPARE(at::Bytes(platform_.Api().lastRequest().target), target);
        // The rows expect 203 in "error"; the answer has no platform "code" to read.
        QCOMPARE(answer.value(QLatin1String("error")).toInt(), error);
    }

    void signedWithWrongToken()
    {
        // A token the platform does not know is still sent unchanged in the sid parameter.
        VelmarBaseDataCenter::token_ = QStringLiteral("stale");
        const QJsonObject answer = Http_GetBlockList(520, 20, 1);
        QCOMPARE(at::Bytes(platform_.Api().lastRequest().target),
                 QByteArray("/user/block.list/520/20-1.json?sid=stale&publisher=1&ver=2.3.1%20%E6%B5%8B"));
        QCOMPARE(answer.value(QLatin1String("code")).toInt(), int(SimApiServer::kNotLoggedIn));
    }

    void gameCaptureConfig()
    {
        // The target must end in the current time in seconds. Reading the clock before and after
        // the call allows the request to cross a second boundary.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QJsonObject answer = Http_GameCaptureConfig();
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
        const SimApiServer::Request r = platform_.Api().lastRequest();
        QCOMPARE(at::Text(r.method), QStringLiteral("GET"));
        const QString target = at::Text(r.target);
        const QString prefix = QStringLiteral("/velmar_tool/config_file/gameCaptureConfig?");
        QVERIFY2(target.startsWith(prefix), qPrintable(target));
        bool ok = false;
        // toLongLong fails if anything follows the digits, so ok also proves the time stamp is the
        // whole query.
        const qint64 stamp = target.mid(prefix.size()).toLongLong(&ok);
        QVERIFY(ok);
        QVERIFY(stamp >= before && stamp <= after);
    }

    void feedbackImageOnTheWire()
    {
        // RawCapture is used instead of the simulator so the multipart request can be compared
        // byte for byte; the client's base URL is pointed at it.
        RawCapture capture;
        VelmarBaseDataCenter::http_base_url_ = capture.base();
        // The length 26 is given explicitly because the data holds a NUL byte, where the char*
        // constructor would stop. The data ends with the boundary text, and the expected body
        // below still uses that same fixed boundary.
        const QByteArray png("\x89PNG\r\n\x1a\n\0\x01--AhpjlzTeieSwha", 26);
        const QJsonObject answer = Http_FeedBack_Img(QStringLiteral("截图 1.png"), png);
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);

        // The request line is the upload path with kSigned appended, followed by HTTP/1.1.
        QVERIFY2(capture.head_.startsWith("POST /user/widget.upload" + kSigned + " HTTP/1.1\r\n"), capture.head_.constData());
        QCOMPARE(HeaderOf(capture.head_, "Content-Type"), QByteArray("multipart/form-data; boundary=AhpjlzTeieSwha"));
        // The expected body holds a "file" part with the UTF-8 file name and the raw bytes, then
        // an "identity" part whose value is "suggest" with its quotes. The closing boundary ends
        // with "--" and a CRLF.
        const QByteArray expected = QByteArray("--AhpjlzTeieSwha\r\n"
                                               "Content-Disposition: form-data; name=\"file\"; filename=\"")
            + QStringLiteral("截图 1.png").toUtf8() + "\"\r\n"
            + "\r\n" + png + "\r\n"
            + "--AhpjlzTeieSwha\r\n"
              "Content-Disposition: form-data; name=\"identity\"\r\n"
              "\r\n"
              "\"suggest\"\r\n"
              "--AhpjlzTeieSwha--\r\n";
        QCOMPARE(capture.body_, expected);
    }

    void feedbackImageFileNameCannotEndTheHeader()
    {
        RawCapture capture;
        VelmarBaseDataCenter::http_base_url_ = capture.base();
        // The file name contains a quote, a second name attribute and a CR LF that would start a
        // new header line.
        Http_FeedBack_Img(QStringLiteral("a\"; name=\"identity\r\nX: y.png"), QByteArray("d"));
        // The quotes become %22 and CR LF become %0D%0A, so the whole name stays inside one quoted
        // filename on one header line.
        QVERIFY(capture.body_.contains("filename=\"a%22; name=%22identity%0D%0AX: y.png\"\r\n"));
    }

    void feedbackImageAcceptedByThePlatform()
    {
        // 19 bytes: the 8-byte PNG signature plus "image-bytes".
        const QByteArray png("\x89PNG\r\n\x1a\nimage-bytes", 19);
        const QJsonObject answer = Http_FeedBack_Img(QStringLiteral("shot.png"), png);
        QCOMPARE(answer.value(QLatin1String("code")).toInt(-1), 0);
        const SimApiServer::Request r = platform_.Api().lastRequest();
        QCOMPARE(at::Bytes(r.target), QByteArray("/user/widget.upload" + kSigned));
        // The simulator parses the multipart body into named files; both the file part and the
        // identity part must be there.
        QCOMPARE(at::Bytes(r.files.find("file")->second.filename), QByteArray("shot.png"));
        QCOMPARE(at::Bytes(r.files.find("file")->second.content), png);
        QCOMPARE(at::Bytes(r.files.find("identity")->second.content), QByteArray("\"suggest\""));
        // The platform answers with the size it received, which must equal all 19 bytes.
        QCOMPARE(answer.value(QLatin1String("data")).toObject().value(QLatin1String("size")).toInt(), png.size());
    }
};

QTEST_GUILESS_MAIN(VelmarHttpAPITest)
#include "tst_velmarhttpapi.moc"
