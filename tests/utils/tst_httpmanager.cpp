#include "HttpManager.h"
#include "SimHttpServer.h"
#include "SslTrust.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>

namespace {

int errorOf(const QByteArray& result)
{
    const QJsonObject obj = QJsonDocument::fromJson(result).object();
    return obj.contains("error") ? obj.value("error").toInt() : -1;
}

QByteArray pattern(int n, int from = 0)
{
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = SimHttpPatternByte(size_t(from + i));
    return out;
}

/// A reply whose bytes and signals the test hands in one by one.
class ScriptedReply : public QNetworkReply {
public:
    ScriptedReply()
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setUrl(QUrl(QStringLiteral("http://127.0.0.1/scripted")));
    }
    void deliver(const QByteArray& bytes)
    {
        pending_ += bytes;
        emit readyRead();
    }
    void end()
    {
        setFinished(true);
        emit finished();
    }
    /// Headers arriving: the declared length.
    void declare(qint64 length)
    {
        setHeader(QNetworkRequest::ContentLengthHeader, length);
        emit metaDataChanged();
    }
    /// From now on reports `bytes` as available, whatever it holds.
    void claimAvailable(qint64 bytes) { claimed_ = bytes; }
    void abort() override {}
    qint64 bytesAvailable() const override
    {
        return claimed_ >= 0 ? claimed_ : pending_.size() + QNetworkReply::bytesAvailable();
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, pending_.size());
        memcpy(data, pending_.constData(), size_t(n));
        pending_.remove(0, int(n));
        return n;
    }

private:
    QByteArray pending_;
    qint64 claimed_ = -1;
};

/// Collects the messages (qDebug and category traces) printed while it lives.
class MessageCatcher {
public:
    MessageCatcher()
    {
        lines_.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("velmar.http.debug=true"));
        previous_ = qInstallMessageHandler(&MessageCatcher::Catch);
    }
    ~MessageCatcher()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    QString Text() const { return lines_.join(QLatin1Char('\n')); }

private:
    static void Catch(QtMsgType, const QMessageLogContext&, const QString& message) { lines_ << message; }
    static inline QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace

// Friend of HttpManager: reaches the protected index counter.
class HttpManagerTest : public QObject {
    Q_OBJECT
private:
    SimHttpServer server_;
    QString base_;

    QString url(const char* path) const { return base_ + QLatin1String(path); }

private slots:
    void initTestCase()
    {
        server_.installTestRoutes();
        // /deflated?n=N: N pattern bytes sent zlib-compressed (Content-Encoding: deflate); the
        // network layer inflates them.
        server_.raw().Get("/deflated", [](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.get_param_value("n"));
            const QByteArray packed = qCompress(pattern(n), 9).mid(4); // without Qt's length prefix
            res.set_header("Content-Encoding", "deflate");
            res.set_content(packed.toStdString(), "application/octet-stream");
        });
        QVERIFY(server_.start());
        base_ = QString::fromStdString(server_.baseUrl());
    }

    void cleanup()
    {
        Singleton<HttpManager>::Release();
    }

    void errorRecordText()
    {
        QCOMPARE(OneHttpRequest::ErrorRecord(4),
                 QByteArray("{\"error\":4,\"notice\":\"") + QStringLiteral("该值为枚举QNetworkReply::NetworkError的值").toUtf8()
                     + "\"}");
    }

    void blockingRequests_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("body") << "/bytes?n=100000" << 10000 << -1 << pattern(100000);
        QTest::newRow("chunked body") << "/bytes?n=5000&chunked=1&chunk=999" << 10000 << -1 << pattern(5000);
        // Past the 1 MiB the network layer reads ahead: the body is read as it comes, or it stalls.
        QTest::newRow("3 MiB body") << "/bytes?n=3145735&chunk=65543" << 20000 << -1 << pattern(3145735);
        QTest::newRow("3 MiB chunked body")
            << "/bytes?n=3145735&chunked=1&chunk=100003" << 20000 << -1 << pattern(3145735);
        QTest::newRow("3 MiB deflated body") << "/deflated?n=3145735" << 20000 << -1 << pattern(3145735);
        QTest::newRow("404 gives 203") << "/status/404" << 10000 << 203 << QByteArray();
        QTest::newRow("500 gives 401") << "/status/500" << 10000 << 401 << QByteArray();
        QTest::newRow("redirect followed") << "/redirect?to=/delay%3Fbody%3Dmoved" << 10000 << -1 << QByteArray("moved");
        QTest::newRow("redirect chain followed") << "/redirect/3" << 10000 << -1 << pattern(16);
        QTest::newRow("time-out gives 4") << "/delay?ms=3000" << 300 << 4 << QByteArray();
        QTest::newRow("time-out of 0 gives 4") << "/delay?ms=500" << 0 << 4 << QByteArray();
    }

    void blockingRequests()
    {
        QFETCH(QString, path);
        QFETCH(int, timeout);
        QFETCH(int, error);
        QFETCH(QByteArray, body);
        QElapsedTimer clock;
        clock.start();
        const QByteArray result = Singleton<HttpManager>::Instance(true)->Base_Get(base_ + path, timeout);
        QCOMPARE(errorOf(result), error);
        if (error < 0)
            QCOMPARE(result, body);
        // The time-out firing is the behaviour: the call ends near its time-out, not at the server's
        // pace (2 s of slack for a loaded machine).
        QVERIFY(clock.elapsed() < timeout + 2000);
    }

    void refusedConnection()
    {
        SimHttpServer closed;
        QVERIFY(closed.start());
        const QString dead = QString::fromStdString(closed.baseUrl());
        closed.stop();
        QCOMPARE(errorOf(Singleton<HttpManager>::Instance(true)->Base_Get(dead + "/x", 5000)),
                 int(QNetworkReply::ConnectionRefusedError));
    }

    void postSendsBodyAndType()
    {
        const QByteArray body = QStringLiteral("name=弹幕&x=1").toUtf8();
        const QByteArray result = Singleton<HttpManager>::Instance(true)->Base_Post(
            url("/echo"), "application/x-www-form-urlencoded", body, 5000);
        const QJsonObject echo = QJsonDocument::fromJson(result).object();
        QCOMPARE(echo.value("method").toString(), QString("POST"));
        QCOMPARE(echo.value("content_type").toString(), QString("application/x-www-form-urlencoded"));
        QCOMPARE(echo.value("body").toString().toUtf8(), body);
    }

    void requestFormsAreUsedUnchanged()
    {
        // The caller's own request is not told to follow redirects.
        QNetworkRequest request(QUrl(url("/redirect/1")));
        const QByteArray result = Singleton<HttpManager>::Instance(true)->Base_Get(request, 5000);
        QVERIFY(result != pattern(16));
        QCOMPARE(server_.requests().back().path, std::string("/redirect/1"));
    }

    // A wait ends on its own reply or its own time-out; a nested wait's time-out does not end the
    // outer wait, and the outer wait's time-out does not cut the inner one short.
    void nestedWaits()
    {
        HttpManager* http = Singleton<HttpManager>::Instance(true);
        QByteArray inner;
        QTimer::singleShot(100, [&] { inner = http->Base_Get(url("/delay?ms=2000"), 200); });
        const QByteArray outer = http->Base_Get(url("/delay?ms=800&body=outer"), 5000);
        QCOMPARE(errorOf(inner), 4);
        QCOMPARE(outer, QByteArray("outer"));

        QByteArray inner2;
        QTimer::singleShot(50, [&] { inner2 = http->Base_Get(url("/delay?ms=800&body=inner"), 5000); });
        const QByteArray outer2 = http->Base_Get(url("/delay?ms=3000"), 300);
        QCOMPARE(inner2, QByteArray("inner"));
        QCOMPARE(errorOf(outer2), 4);
    }

    // A wait whose reply ended, but which cannot return while a longer wait runs inside it, is not
    // a time-out: its backstop passes silently and it returns the reply's body afterwards.
    void finishedWaitUnderANestedOneIsNoTimeout()
    {
        HttpManager* http = Singleton<HttpManager>::Instance(true);
        MessageCatcher messages;
        QByteArray inner;
        // The outer wait's backstop (its time-out + 1 s) falls inside the inner wait.
        QTimer::singleShot(0, [&] { inner = http->Base_Get(url("/delay?ms=2500&body=inner"), 10000); });
        const QByteArray outer = http->Base_Get(url("/delay?body=outer"), 100);
        QCOMPARE(inner, QByteArray("inner"));
        QCOMPARE(outer, QByteArray("outer"));
        QVERIFY2(messages.Text().contains(QLatin1String("backstop reached after the reply ended")),
                 qPrintable(messages.Text()));
        QVERIFY2(!messages.Text().contains(QStringLiteral("请求已超时")), qPrintable(messages.Text()));
    }

    // A request marked as carrying a secret in its path is logged by host only, also by the
    // backstop that ends a reply which keeps trickling past its time-out.
    void backstopHidesASecretPath_data()
    {
        QTest::addColumn<bool>("secret");
        QTest::addColumn<QString>("shown");
        QTest::newRow("secret path") << true << QStringLiteral("/...");
        QTest::newRow("plain path") << false << QStringLiteral("/bytes");
    }

    void backstopHidesASecretPath()
    {
        QFETCH(bool, secret);
        QFETCH(QString, shown);
        MessageCatcher messages;
        // 1000-byte pieces every 100 ms for 3 s keep the 400 ms silence timer from firing; the backstop
        // ends the wait at 1.4 s.
        QNetworkRequest request(QUrl(url("/bytes?n=30000&chunk=1000&pace_ms=100&token=t0k3n")));
        if (secret)
            request.setAttribute(HttpManager::kSecretPathAttribute, true);
        QCOMPARE(errorOf(Singleton<HttpManager>::Instance(true)->Base_Get(request, 400)), 4);
        const QString text = messages.Text();
        QVERIFY2(text.contains(QStringLiteral("请求已超时")), qPrintable(text));
        QVERIFY2(text.contains(QString::fromStdString(server_.baseUrl()) + shown), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("t0k3n")), qPrintable(text));
        if (secret)
            QVERIFY2(!text.contains(QLatin1String("/bytes")), qPrintable(text));
    }

    void destroyedManagerEndsTheWait()
    {
        auto* http = new HttpManager;
        QTimer::singleShot(200, [http] { delete http; });
        QElapsedTimer clock;
        clock.start();
        const QByteArray result = http->Base_Get(url("/delay?ms=3000"), 10000);
        QCOMPARE(errorOf(result), int(QNetworkReply::OperationCanceledError));
        // The bound is the behaviour: the server answers after 3 s, so ending before that shows the
        // deleted manager ended the wait.
        QVERIFY(clock.elapsed() < 2500);
    }

    void downloadReportsOnceAndStaysValid()
    {
        HttpManager* http = Singleton<HttpManager>::Instance(true);
        QPointer<OneHttpRequest> request = http->DownloadFile(url("/bytes?n=300000&chunk=65536"), 0);
        QVERIFY(request);
        QSignalSpy finished(request.data(), &OneHttpRequest::Finished);
        QSignalSpy chunks(request.data(), &OneHttpRequest::ReadyRead);
        QSignalSpy progress(request.data(), &OneHttpRequest::DownloadProgress);
        QVERIFY(finished.wait(10000));
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
        QVERIFY(request); // still there for the caller
        QByteArray joined;
        for (const auto& args : chunks)
            joined += args.at(0).toByteArray();
        QCOMPARE(joined, pattern(300000));
        QCOMPARE(finished.first().at(0).toByteArray(), joined);
        QCOMPARE(progress.last().at(1).value<quint64>(), quint64(300000));
        delete request.data();
    }

    void errorReportsOnce()
    {
        QPointer<OneHttpRequest> request = Singleton<HttpManager>::Instance(true)->DownloadFile(url("/status/404"), 0);
        QSignalSpy finished(request.data(), &OneHttpRequest::Finished);
        QVERIFY(finished.wait(5000));
        QTest::qWait(200);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(errorOf(finished.first().at(0).toByteArray()), 203);
        delete request.data();
    }

    void unknownTotalIsAllOnes()
    {
        QPointer<OneHttpRequest> request =
            Singleton<HttpManager>::Instance(true)->DownloadFile(url("/bytes?n=200000&chunked=1&chunk=1000&pace_ms=5"), 0);
        QSignalSpy progress(request.data(), &OneHttpRequest::DownloadProgress);
        QSignalSpy finished(request.data(), &OneHttpRequest::Finished);
        QVERIFY(finished.wait(10000));
        QVERIFY(progress.count() >= 2);
        QCOMPARE(progress.first().at(1).value<quint64>(), quint64(18446744073709551615ull));
        delete request.data();
    }

    // The time-out measures silence since the last progress report, not the whole transfer.
    void timeOutCountsFromLastProgress()
    {
        HttpManager* http = Singleton<HttpManager>::Instance(true);
        QNetworkReply* flowing = http->GetNetAccess()->get(QNetworkRequest(QUrl(url("/bytes?n=12000&chunk=1000&pace_ms=150"))));
        OneHttpRequest steady(flowing, 600);
        QSignalSpy steadyDone(&steady, &OneHttpRequest::Finished);
        QVERIFY(steadyDone.wait(10000));
        QCOMPARE(steady.GetResult(), pattern(12000)); // ~1.6 s in all, never 600 ms silent

        QNetworkReply* stalled = http->GetNetAccess()->get(QNetworkRequest(QUrl(url("/stall?head=100&ms=3000&total=200"))));
        OneHttpRequest stalling(stalled, 600);
        QSignalSpy stallDone(&stalling, &OneHttpRequest::Finished);
        QVERIFY(stallDone.wait(5000));
        QCOMPARE(errorOf(stalling.GetResult()), 4);
        QTest::qWait(100);
        QCOMPARE(stallDone.count(), 1);
        flowing->deleteLater();
        stalled->deleteLater();
    }

    // A declared length is a claim, not bytes: a server announcing a huge body and sending a little
    // must not make the client hold the announced size, whether the length comes with the headers or
    // with a progress report. Past the first 8 MiB the body grows by doubling, up to an honest
    // length exactly. (A scripted reply: Qt's own reply reports progress too seldom to catch the
    // moment between the head and the rest.)
    void declaredLengthDoesNotPresizeTheBody_data()
    {
        QTest::addColumn<qint64>("declared");
        QTest::addColumn<bool>("inHeaders");
        const qint64 honest = 100 + 9 * 1024 * 1024;
        QTest::newRow("512 MiB declared in the headers") << qint64(512) * 1024 * 1024 << true;
        QTest::newRow("512 MiB declared by progress") << qint64(512) * 1024 * 1024 << false;
        QTest::newRow("64 MiB declared by progress") << qint64(64) * 1024 * 1024 << false;
        QTest::newRow("1 KiB declared in the headers") << qint64(1024) << true;
        QTest::newRow("1 KiB declared by progress") << qint64(1024) << false;
        QTest::newRow("honest length in the headers") << honest << true;
    }
    void declaredLengthDoesNotPresizeTheBody()
    {
        QFETCH(qint64, declared);
        QFETCH(bool, inHeaders);
        ScriptedReply reply;
        OneHttpRequest request(&reply, 10000);
        if (inHeaders)
            reply.declare(declared);
        reply.deliver(pattern(100));
        if (!inHeaders)
            emit reply.downloadProgress(100, declared);
        QCOMPARE(request.GetResult(), pattern(100));
        QVERIFY2(request.GetResult().capacity() <= 8 * 1024 * 1024,
                 qPrintable(QStringLiteral("capacity %1").arg(request.GetResult().capacity())));
        // What does arrive still grows the body past the cap, to at most twice what arrived.
        const QByteArray rest = pattern(9 * 1024 * 1024, 100);
        reply.deliver(rest);
        reply.end();
        const QByteArray body = request.GetResult();
        QCOMPARE(body, pattern(100) + rest);
        QVERIFY2(body.capacity() <= 2 * body.size(), qPrintable(QStringLiteral("capacity %1").arg(body.capacity())));
        if (declared == body.size())
            QCOMPARE(body.capacity(), body.size());
    }

    // More than one array can hold ends the request with an error, not with a cut body reported
    // as complete (nor a crash).
    void bodyPastWhatAnArrayHoldsIsAnError()
    {
        ScriptedReply reply;
        OneHttpRequest request(&reply, 10000);
        QSignalSpy finished(&request, &OneHttpRequest::Finished);
        reply.deliver(pattern(100));
        reply.claimAvailable(qint64(3) * 1024 * 1024 * 1024);
        reply.deliver(pattern(100, 100));
        reply.end();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(errorOf(finished.first().at(0).toByteArray()), int(QNetworkReply::UnknownContentError));
    }

    // The manager's replies stop reading ahead at 1 MiB until their bytes are taken: a download
    // whose request the caller deleted must still run to its end, or its connection stays held
    // and, with all of a host's connections held, the next request to that host never starts.
    void droppedDownloadsLeaveNoConnectionHeld()
    {
        HttpManager* http = Singleton<HttpManager>::Instance(true);
        // Qt opens at most six connections to one host.
        for (int i = 0; i < 6; ++i)
            delete http->DownloadFile(url("/bytes?n=4194304&chunk=65536"), 0).data();
        QCOMPARE(http->Base_Get(url("/delay?body=next"), 10000), QByteArray("next"));
    }

    void indexWraps()
    {
        HttpManager http;
        QCOMPARE(http.GetIndex(), 0ull);
        QCOMPARE(http.GetIndex(), 1ull);
        http.next_index_ = 18446744073709551613ull;
        QCOMPARE(http.GetIndex(), 18446744073709551613ull);
        QCOMPARE(http.GetIndex(), 0ull);
        QCOMPARE(http.GetIndex(), 1ull);
    }

    void httpsVerifiesCertificates()
    {
        SimHttpServer tls(true);
        tls.installTestRoutes();
        QVERIFY(tls.start());
        const QString base = QString::fromStdString(tls.baseUrl());

        {
            HttpManager untrusting;
            QCOMPARE(errorOf(untrusting.Base_Get(base + "/delay?body=secret", 5000)),
                     int(QNetworkReply::SslHandshakeFailedError));
        }

        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        AddTrustedCertificates(QSslCertificate::fromData(QByteArray::fromStdString(tls.caPem())));
        {
            HttpManager trusting;
            QCOMPARE(trusting.Base_Get(base + "/delay?body=secret", 5000), QByteArray("secret"));
        }
        QSslConfiguration::setDefaultConfiguration(saved);
    }
};

QTEST_GUILESS_MAIN(HttpManagerTest)
#include "tst_httpmanager.moc"
