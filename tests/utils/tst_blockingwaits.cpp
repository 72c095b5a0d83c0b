// Work deferred with BlockingWaits::WhenIdle never runs inside a blocking platform wait: a timer
// that fires while HttpManager waits for an answer gets its function run only after the wait
// returned. The HTTP server below answers only when the test tells it to, so the moment the
// wait ends is the test's choice and nothing depends on timing.
#include "BlockingWaits.h"
#include "HttpManager.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

/// Accepts connections and answers every request "200 OK" with `body`, but only after Release().
class HeldServer : public QObject {
    Q_OBJECT
public:
    HeldServer()
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                sockets_ << socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    disconnect(socket, &QTcpSocket::readyRead, this, nullptr); // one request per connection
                    emit RequestArrived();
                });
                if (released_)
                    Answer(socket);
            }
        });
    }
    bool Listen() { return server_.listen(QHostAddress::LocalHost); }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/held").arg(server_.serverPort()); }
    void Release()
    {
        released_ = true;
        for (QTcpSocket* socket : qAsConst(sockets_))
            Answer(socket);
    }

signals:
    void RequestArrived();

private:
    void Answer(QTcpSocket* socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\nConnection: close\r\n\r\nheld");
        socket->flush();
    }

    QTcpServer server_;
    QList<QPointer<QTcpSocket>> sockets_;
    bool released_ = false;
};

} // namespace

class BlockingWaitsTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Singleton<HttpManager>::Release(); }

    void deferredWorkRunsAfterTheOutermostWait_data()
    {
        QTest::addColumn<int>("nesting");
        QTest::newRow("one wait") << 1;
        QTest::newRow("a wait inside a wait") << 2;
    }

    // A timer fires inside the wait and asks for work; it runs once every wait has returned.
    void deferredWorkRunsAfterTheOutermostWait()
    {
        QFETCH(int, nesting);
        HeldServer server;
        QVERIFY(server.Listen());
        HttpManager* http = Singleton<HttpManager>::Instance(true);

        int returned = 0;          // waits that have returned so far
        int depthInTimer = -1;
        int returnedWhenRun = -1;
        int depthWhenRun = -1;
        QObject context;
        int requests = 0;
        connect(&server, &HeldServer::RequestArrived, this, [&] {
            if (++requests < nesting) {
                // Another wait started from inside the first one.
                http->Base_Get(server.Url(), 20000);
                ++returned;
                return;
            }
            depthInTimer = BlockingWaits::Depth();
            BlockingWaits::WhenIdle(&context, [&] {
                returnedWhenRun = returned;
                depthWhenRun = BlockingWaits::Depth();
            });
            // The marker: queued after WhenIdle's own hand-over, so by the time it runs the deferred
            // function would already have run if it were going to run inside the wait.
            QMetaObject::invokeMethod(&server, [&server] { server.Release(); }, Qt::QueuedConnection);
        });

        QCOMPARE(BlockingWaits::Depth(), 0);
        const QByteArray body = http->Base_Get(server.Url(), 20000);
        ++returned;
        QCOMPARE(body, QByteArray("held"));
        QCOMPARE(depthInTimer, nesting);
        QCOMPARE(returnedWhenRun, -1); // not yet: it is queued, never run from the wait's return
        QTRY_COMPARE_WITH_TIMEOUT(returnedWhenRun, nesting, 5000);
        QCOMPARE(depthWhenRun, 0);
        QCOMPARE(BlockingWaits::Depth(), 0);
    }

    // Calls run in the order they were handed over, also when a wait held the first one back while
    // the second was still on its way (the wait's loop ended before handing the second over).
    void handOverOrderIsKept()
    {
        QObject first, second;
        QStringList order;
        {
            const BlockingWaits::Scope wait; // a wait on the stack, its loop running below
            BlockingWaits::WhenIdle(&first, [&] { order << QStringLiteral("A"); });
            QCoreApplication::processEvents(); // the wait's loop takes A in and holds it
            BlockingWaits::WhenIdle(&second, [&] { order << QStringLiteral("B"); });
            QVERIFY(order.isEmpty());
        } // the wait returns before its loop handed B over
        BlockingWaits::WhenIdle(&first, [&] { order << QStringLiteral("C"); });
        QTRY_COMPARE(order.join(QLatin1Char(',')), QStringLiteral("A,B,C"));
    }

    void idleNowRunsFromTheEventLoop()
    {
        bool ran = false;
        QObject context;
        BlockingWaits::WhenIdle(&context, [&] { ran = true; });
        QVERIFY(!ran); // never synchronously from the call
        QTRY_VERIFY_WITH_TIMEOUT(ran, 5000);
    }

    // Deferred work of an object that is gone by the time the wait returns is dropped; work of a
    // living object deferred after it still runs (the marker that the first had its chance).
    void workOfADestroyedContextIsDropped()
    {
        HeldServer server;
        QVERIFY(server.Listen());
        HttpManager* http = Singleton<HttpManager>::Instance(true);
        auto doomed = std::make_unique<QObject>();
        QObject living;
        bool doomedRan = false, livingRan = false;
        connect(&server, &HeldServer::RequestArrived, this, [&] {
            BlockingWaits::WhenIdle(doomed.get(), [&] { doomedRan = true; });
            BlockingWaits::WhenIdle(&living, [&] { livingRan = true; });
            QMetaObject::invokeMethod(&server, [&] {
                doomed.reset();
                server.Release();
            }, Qt::QueuedConnection);
        });
        QCOMPARE(http->Base_Get(server.Url(), 20000), QByteArray("held"));
        QTRY_VERIFY_WITH_TIMEOUT(livingRan, 5000);
        QVERIFY(!doomedRan);
    }

    // A wait that ends early (its manager destroyed under it, a transport error) is no longer counted.
    void everyWayOutOfAWaitIsCounted_data()
    {
        QTest::addColumn<bool>("releaseManager");
        QTest::newRow("manager destroyed during the wait") << true;
        QTest::newRow("connection refused") << false;
    }

    void everyWayOutOfAWaitIsCounted()
    {
        QFETCH(bool, releaseManager);
        HttpManager* http = Singleton<HttpManager>::Instance(true);
        QString url;
        HeldServer server;
        if (releaseManager) {
            QVERIFY(server.Listen());
            url = server.Url();
            connect(&server, &HeldServer::RequestArrived, this, [] {
                QTimer::singleShot(0, [] { Singleton<HttpManager>::Release(); });
            });
        } else {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
        } // the port is closed again here
        const QByteArray result = http->Base_Get(url, 20000);
        QVERIFY(result.contains("\"error\""));
        QCOMPARE(BlockingWaits::Depth(), 0);
    }
};

QTEST_GUILESS_MAIN(BlockingWaitsTest)
#include "tst_blockingwaits.moc"
