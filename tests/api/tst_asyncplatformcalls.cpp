// The asynchronous form of the platform calls: the same bytes on the wire as the blocking form, the
// same answer objects, and a callback that comes exactly once from the event loop, or never when the
// call is cancelled or its caller is gone.
#include "ApiTestHelpers.h"
#include "HttpCall.h"
#include "HttpManager.h"
#include "NestedLoopProbe.h"
#include "VelmarHttpAPI.h"
#include "VelmarHttpManager.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Blocking = std::function<QJsonObject()>;
using Built = std::function<VelmarRequest()>;

/// A loopback HTTP server that keeps every request it reads whole (head and body, byte for byte)
/// and answers each with `answer`, or not at all while `silent` is set.
class RawServer : public QObject {
    Q_OBJECT
public:
    // Listens on a system-chosen localhost port and serves every accepted connection.
    RawServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // The loop drains all pending connections, because one newConnection signal can stand
            // for several.
            while (QTcpSocket* socket = server_.nextPendingConnection())
                Serve(socket);
        });
    }

    QString Base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }

    // The default body carries data.n = 7, which sameBytesAsTheBlockingCall checks to prove that
    // the answer was really parsed.
    QByteArray answer = "{\"code\":0,\"data\":{\"n\":7}}";
    bool silent = false;
    QList<QByteArray> requests; ///< head + "\r\n\r\n" + body of each request, in order
    int closedByClient = 0;     ///< connections the client closed before an answer

signals:
    void RequestRead();
    void ClientClosed();

private:
    void Serve(QTcpSocket* socket)
    {
        // The buffer and the answered flag are shared_ptr so that both socket lambdas keep them
        // alive after Serve returns.
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
            *buffer += socket->readAll();
            // Nothing is parsed until the whole head, ending in a blank line, has arrived.
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // When there is no Content-Length header the body counts as empty, and the header name
            // is matched case-insensitively; mid(15) skips the 15 characters of "content-length:".
            int length = 0;
            for (const QByteArray& line : buffer->left(end).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toInt();
            }
            // For example, a blank line found at index 100 with Content-Length 20 needs 124
            // buffered bytes before the request counts as read.
            if (buffer->size() < end + 4 + length)
                return;
            requests << buffer->left(end + 4 + length);
            // Only the finished request is removed, so any bytes after it stay in the buffer.
            buffer->remove(0, end + 4 + length);
            emit RequestRead();
            // A silent server records the request and signals it but never answers, so answered
            // stays false and a later close counts as closedByClient.
            if (silent)
                return;
            *answered = true;
            // Connection: close plus disconnectFromHost limits every connection to one answer, so
            // each request arrives on a new connection.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, answered] {
            // A disconnect before any answer was written means the client gave up, for example
            // after a cancel or a time-out.
            if (!*answered) {
                ++closedByClient;
                emit ClientClosed();
            }
            socket->deleteLater();
        });
    }

    QTcpServer server_;
};

} // namespace

// The data-driven tests store std::function values in QTest columns, which requires them to be
// declared metatypes.
Q_DECLARE_METATYPE(Blocking)
Q_DECLARE_METATYPE(Built)

class AsyncPlatformCallsTest : public QObject {
    Q_OBJECT
private:
    // Created anew in init for each test; a test may reset it early to close the port.
    std::unique_ptr<RawServer> server_;

    /// Sends `request` asynchronously and runs the event loop until its answer came.
    QJsonObject SendAndWait(const VelmarRequest& request)
    {
        // The callback is tied to this stack object, so the call cannot outlive the function.
        QObject context;
        QJsonObject answer;
        bool done = false;
        VelmarHttpManager::Send(request, &context, [&](const QJsonObject& a) {
            answer = a;
            done = true;
        });
        // QTRY_VERIFY_WITH_TIMEOUT returns from the enclosing function on failure, which would not
        // compile in a function returning QJsonObject, so it runs inside a void lambda.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 15000); }();
        return answer;
    }

private slots:
    // Both base URLs point at the fresh server, and the token and version contain characters that
    // need encoding (+ / = & and non-ASCII), so any difference in encoding shows up in the byte
    // comparison.
    void init()
    {
        at::ResetClient();
        server_ = std::make_unique<RawServer>();
        using D = VelmarBaseDataCenter;
        D::http_base_url_ = server_->Base();
        D::download_base_url_ = server_->Base() + QStringLiteral("dl");
        D::token_ = QStringLiteral("tk+/=9&x");
        D::version_ = QStringLiteral("2.3.1 测");
    }

    void cleanup()
    {
        server_.reset();
        // Releasing the engine after each test means the next one starts with a fresh HttpManager.
        Singleton<HttpManager>::Release();
    }

    void sameBytesAsTheBlockingCall_data()
    {
        using namespace VelmarHttpAPI;
        QTest::addColumn<Blocking>("blocking");
        QTest::addColumn<Built>("built");
        const QJsonObject captcha{{"geetest_challenge", "c h"}, {"geetest_seccode", "s|1"}, {"geetest_validate", "v=1"}};
        // Each row pairs a blocking call with the request builder for the same arguments, and its
        // tag names what the request exercises.
        QTest::newRow("login (form POST, client header)")
            << Blocking([] { return Http_Login(QStringLiteral("velmar_streamer"), QStringLiteral("x&y 口令")); })
            << Built([] { return Requests::Login(QStringLiteral("velmar_streamer"), QStringLiteral("x&y 口令")); });
        QTest::newRow("captcha login (signed POST)")
            << Blocking([captcha] { return Http_Login_Geetest(QStringLiteral("a"), QStringLiteral("b"), captcha); })
            << Built([captcha] { return Requests::Login_Geetest(QStringLiteral("a"), QStringLiteral("b"), captcha); });
        QTest::newRow("challenge (GET)") << Blocking([] { return Http_Geetest_Info(); })
                                         << Built([] { return Requests::Geetest_Info(); });
        QTest::newRow("start live (signed GET)") << Blocking([] { return Http_StartLive(1); })
                                                 << Built([] { return Requests::StartLive(1); });
        QTest::newRow("stop live") << Blocking([] { return Http_StopLive(); }) << Built([] { return Requests::StopLive(); });
        QTest::newRow("accelerate result") << Blocking([] { return Http_AccelerateResult(520, 1); })
                                           << Built([] { return Requests::AccelerateResult(520, 1); });
        QTest::newRow("room") << Blocking([] { return Http_GetRoomInfo_WithRoomId(520); })
                              << Built([] { return Requests::GetRoomInfo_WithRoomId(520); });
        QTest::newRow("gift list") << Blocking([] { return Http_GetRoomGiftList(520); })
                                   << Built([] { return Requests::GetRoomGiftList(520); });
        QTest::newRow("chat credentials (signed form POST)") << Blocking([] { return Http_GetRoomDanmuInfo(10086); })
                                                             << Built([] { return Requests::GetRoomDanmuInfo(10086); });
        // A quote in the file name and a NUL in the body test multipart escaping; the explicit
        // length 6 keeps the bytes after the NUL.
        QTest::newRow("feedback picture (multipart)")
            << Blocking([] { return Http_FeedBack_Img(QStringLiteral("a\"b.png"), QByteArray("\x89PNG\0\1", 6)); })
            << Built([] { return Requests::FeedBack_Img(QStringLiteral("a\"b.png"), QByteArray("\x89PNG\0\1", 6)); });
        QTest::newRow("game capture (download host)") << Blocking([] { return Http_GameCaptureConfig(); })
                                                      << Built([] { return Requests::GameCaptureConfig(); });
    }

    void sameBytesAsTheBlockingCall()
    {
        QFETCH(Blocking, blocking);
        QFETCH(Built, built);
        const QJsonObject blockingAnswer = blocking();
        // The blocking call must have produced exactly one request before the asynchronous one
        // adds the second.
        QCOMPARE(server_->requests.size(), 1);
        const QJsonObject asyncAnswer = SendAndWait(built());
        QCOMPARE(server_->requests.size(), 2);
        QByteArray first = server_->requests.at(0);
        QByteArray second = server_->requests.at(1);
        // Both copies of the address get the same placeholder for the stamp, so only the rest of
        // the request is compared.
        if (QByteArray(QTest::currentDataTag()).startsWith("game capture")) {
            // The address carries the second it was made in; only that may differ.
            const QRegularExpression stamp(QStringLiteral("gameCaptureConfig\\?\\d+"));
            first = QString::fromLatin1(first).replace(stamp, QStringLiteral("<t>")).toLatin1();
            second = QString::fromLatin1(second).replace(stamp, QStringLiteral("<t>")).toLatin1();
        }
        // The comparison is byte for byte, head and body, including header order and encoding.
        QCOMPARE(second, first);
        QCOMPARE(asyncAnswer, blockingAnswer);
        QCOMPARE(asyncAnswer.value(QLatin1String("data")).toObject().value(QLatin1String("n")).toInt(), 7);
    }

    void answersAsTheBlockingCallReadsThem_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("serverUp");
        // Each row is an answer that is not a usable JSON object, or no server at all; both call
        // forms must turn it into the same object.
        QTest::newRow("not a JSON object") << QByteArray("[1,2]") << true;
        QTest::newRow("not JSON") << QByteArray("<html>") << true;
        QTest::newRow("nobody listening") << QByteArray() << false;
    }

    void answersAsTheBlockingCallReadsThem()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, serverUp);
        server_->answer = body;
        if (!serverUp)
            server_.reset(); // the port is closed: connection refused
        const QJsonObject blocking = VelmarHttpAPI::Http_StopLive();
        const QJsonObject async = SendAndWait(VelmarHttpAPI::Requests::StopLive());
        // For the refused connection the shared object carries the QNetworkReply error code under
        // "error".
        QCOMPARE(async, blocking);
        if (!serverUp)
            QCOMPARE(async.value(QLatin1String("error")).toInt(-1), int(QNetworkReply::ConnectionRefusedError));
    }

    void callbackComesOnceFromTheEventLoop()
    {
        VelmarTest::NestedLoopProbe probe;
        QObject context;
        int calls = 0;
        // insideSend is true only while Send runs, so a callback made synchronously from within
        // Send would set calledInside.
        bool insideSend = true;
        bool calledInside = false;
        VelmarHttpManager::Send(VelmarHttpAPI::Requests::StopLive(), &context, [&](const QJsonObject&) {
            ++calls;
            calledInside = calledInside || insideSend;
        });
        insideSend = false;
        QTRY_COMPARE(calls, 1);
        // A failure known at once (an address Qt cannot request) still answers from the event loop.
        VelmarRequest bad;
        // A scheme Qt cannot fetch fails before any network traffic, and the answer must still
        // come later from the event loop.
        bad.request = QNetworkRequest(QUrl(QStringLiteral("nosuchscheme://x/")));
        insideSend = true;
        VelmarHttpManager::Send(bad, &context, [&](const QJsonObject& answer) {
            ++calls;
            calledInside = calledInside || insideSend;
            QVERIFY(answer.contains(QLatin1String("error")));
        });
        insideSend = false;
        QTRY_COMPARE(calls, 2);
        QVERIFY(!calledInside);
        // Each call is gone once it answered: nothing is left that could answer again.
        QTRY_VERIFY(context.findChildren<HttpCall*>().isEmpty());
        // The count is still 2 after those extra turns, so neither call answered twice.
        QCOMPARE(calls, 2);
        QVERIFY2(probe.Clean(), "an asynchronous call ran a nested event loop");
    }

    void callerGoneOrCancelledMeansNoCallback_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("context destroyed") << false;
        QTest::newRow("call cancelled") << true;
    }

    void callerGoneOrCancelledMeansNoCallback()
    {
        QFETCH(bool, cancel);
        // The server never answers, so the call is certainly still pending when it is cancelled or
        // its context is destroyed.
        server_->silent = true;
        QSignalSpy read(server_.get(), &RawServer::RequestRead);
        QSignalSpy closed(server_.get(), &RawServer::ClientClosed);
        auto context = std::make_unique<QObject>();
        bool called = false;
        QPointer<HttpCall> call =
            VelmarHttpManager::Send(VelmarHttpAPI::Requests::StopLive(), context.get(), [&](const QJsonObject&) { called = true; });
        QVERIFY(call);
        // Waiting for RequestRead makes sure the request reached the server before the call is
        // ended.
        QVERIFY(read.wait(10000));
        if (cancel)
            HttpCall::Cancel(call);
        else
            context.reset();
        // The reply is aborted: the server sees its connection closed without an answer.
        QVERIFY(closed.count() > 0 || closed.wait(10000));
        // The QPointer turns null once the HttpCall object has been deleted.
        QTRY_VERIFY(call.isNull());
        QVERIFY(!called);
    }

    void silenceEndsInATimeOut()
    {
        server_->silent = true;
        VelmarRequest request = VelmarHttpAPI::Requests::StopLive();
        // With a silent server the only way this call can end is the 300 ms limit.
        request.timeout_ms = 300;
        const QJsonObject answer = SendAndWait(request);
        QCOMPARE(answer.value(QLatin1String("error")).toInt(-1), int(QNetworkReply::TimeoutError));
    }

    void engineGoneEndsTheCallAsCancelled()
    {
        server_->silent = true;
        QSignalSpy read(server_.get(), &RawServer::RequestRead);
        QObject context;
        QJsonObject answer;
        bool done = false;
        VelmarHttpManager::Send(VelmarHttpAPI::Requests::StopLive(), &context, [&](const QJsonObject& a) {
            answer = a;
            done = true;
        });
        QVERIFY(read.wait(10000));
        // The engine is released while the request is still unanswered; the call must still
        // answer, with OperationCanceledError, unlike a call that was cancelled or whose context
        // was destroyed.
        Singleton<HttpManager>::Release();
        QTRY_VERIFY(done);
        QCOMPARE(answer.value(QLatin1String("error")).toInt(-1), int(QNetworkReply::OperationCanceledError));
    }
};

QTEST_MAIN(AsyncPlatformCallsTest)
#include "tst_asyncplatformcalls.moc"
