// Name lookups that never end must not hold the GUI thread: the pusher's Stop (停播, quitting, a new
// Start) and the acceleration client's request return while the system resolver still has not
// answered. The test runs in a network and mount namespace of its own (unshare -rnm) whose
// resolv.conf names 127.0.0.1, where the test's own resolver takes every query and answers none
// until the test releases it (glibc would wait 5 x 30 s by itself). Without namespaces it skips.
#include "IngestResolver.h"
#include "LivePusher.h"
#include "RtmpTestListener.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VidUda.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

Q_DECLARE_METATYPE(LiveOutput::Fault)

namespace {

constexpr char kMarker[] = "VELMAR_RESOLVER_NETNS";
constexpr char kIngestName[] = "ingest.velmar.test";

/// Starts the test again inside a new namespace with the held resolver, unless it runs in one
/// already or none can be made here (then the cases skip with the reason).
QString EnterNamespaceOrStay(int argc, char** argv)
{
    if (const char* marker = std::getenv(kMarker))
        return std::strcmp(marker, "1") == 0 ? QString() : QStringLiteral("namespaces switched off");
    if (std::system("unshare -rnm sh -c 'ip link set lo up && mount --bind /dev/null /dev/null' >/dev/null 2>&1") != 0)
        return QStringLiteral("cannot make a network namespace here (unshare -rnm failed)");
    static const char setup[] = "ip link set lo up || exit 97\n"
                                "f=$(mktemp) || exit 97\n"
                                "printf 'nameserver 127.0.0.1\\noptions timeout:30 attempts:5\\n' >\"$f\"\n"
                                "mount --bind \"$f\" /etc/resolv.conf; r=$?; rm -f \"$f\"; [ $r -eq 0 ] || exit 97\n"
                                "exec \"$@\"\n";
    setenv(kMarker, "1", 1);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return QStringLiteral("cannot find this program");
    self[n] = '\0';
    std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("-rnm"), const_cast<char*>("--"),
                            const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(setup),
                            const_cast<char*>("sh"), self};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    unsetenv(kMarker);
    return QStringLiteral("could not start unshare");
}

QString g_whyNot;

/// The namespace's DNS server on 127.0.0.1:53: takes every query and holds it until Release, then
/// answers each, held or new, with "no such name".
class HeldResolver : public QObject {
    Q_OBJECT
public:
    bool Listen()
    {
        connect(&socket_, &QUdpSocket::readyRead, this, &HeldResolver::Read);
        return socket_.bind(QHostAddress(QStringLiteral("127.0.0.1")), 53);
    }
    int Queries() const { return queries_; }
    void Release()
    {
        released_ = true;
        for (const Query& q : qAsConst(held_))
            Answer(q);
        held_.clear();
    }

signals:
    void QueryArrived();

private:
    struct Query {
        QByteArray bytes;
        QHostAddress from;
        quint16 port;
    };

    void Read()
    {
        while (socket_.hasPendingDatagrams()) {
            Query q;
            q.bytes.resize(int(socket_.pendingDatagramSize()));
            socket_.readDatagram(q.bytes.data(), q.bytes.size(), &q.from, &q.port);
            ++queries_;
            if (released_)
                Answer(q);
            else
                held_ << q;
            emit QueryArrived();
        }
    }
    // Header: id(2) flags(2) qdcount(2) ancount(2) nscount(2) arcount(2), then the question:
    // labels up to a zero byte, type(2), class(2). The answer: the query's id and question, flags
    // 0x8183 (a response, recursion desired and available, "no such name"), no records.
    void Answer(const Query& q)
    {
        int at = 12;
        while (at < q.bytes.size() && q.bytes.at(at) != 0)
            at += 1 + quint8(q.bytes.at(at));
        at += 1 + 4;
        if (at > q.bytes.size())
            return;
        QByteArray answer = q.bytes.left(at);
        answer[2] = char(0x81);
        answer[3] = char(0x83);
        answer[4] = 0, answer[5] = 1; // one question
        for (int i = 6; i < 12; ++i)
            answer[i] = 0;
        socket_.writeDatagram(answer, q.from, q.port);
    }

    QUdpSocket socket_;
    QList<Query> held_;
    int queries_ = 0;
    bool released_ = false;
};

LivePusher::Options QuietOptions()
{
    LivePusher::Options options;
    options.audio_source = QStringLiteral("none");
    options.connect_timeout_ms = 600000; // only Stop ends the wait
    return options;
}

QString NamedUrl()
{
    return QStringLiteral("rtmp://%1:1935/live/streamkey123").arg(QLatin1String(kIngestName));
}

} // namespace

class LiveResolverTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<HeldResolver> resolver_;

    /// Lets every lookup still held by the resolver end, and waits until they have.
    bool ReleaseAndDrain()
    {
        resolver_->Release();
        return QTest::qWaitFor([] { return IngestResolver::LookupsRunning() == 0; }, 30000);
    }

private slots:
    void initTestCase()
    {
        if (!g_whyNot.isEmpty())
            QSKIP(qPrintable(g_whyNot));
        VelmarTest::UsePrivateEnvironment();
        qRegisterMetaType<LiveOutput::Fault>();
    }

    void init()
    {
        resolver_ = std::make_unique<HeldResolver>();
        QVERIFY(resolver_->Listen());
    }

    void cleanup()
    {
        QVERIFY(ReleaseAndDrain());
        resolver_.reset();
    }

    // 停播 while the pusher waits for the ingest's name: Stop returns with Stopped while the resolver
    // still holds the question, and no failure follows. The lookup ends by itself once answered.
    void stopWhileTheNameIsLookedUp()
    {
        LivePusher pusher(QuietOptions());
        pusher.SetStreamKey(QStringLiteral("streamkey123"));
        QSignalSpy stopped(&pusher, &LiveOutput::Stopped);
        QSignalSpy failed(&pusher, &LiveOutput::Failed);
        QSignalSpy asked(resolver_.get(), &HeldResolver::QueryArrived);
        pusher.Start(NamedUrl());
        QVERIFY(asked.wait(20000));
        pusher.Stop();
        QCOMPARE(stopped.count(), 1);
        // Stop came back first: the question is still unanswered, the lookup still inside it.
        QVERIFY(IngestResolver::LookupsRunning() > 0);
        QVERIFY(ReleaseAndDrain());
        bool marker = false; // after anything the stopped push could still have queued
        QMetaObject::invokeMethod(&pusher, [&marker] { marker = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(marker);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(stopped.count(), 1);
    }

    // A new Start (the session's reconnect, a new key) during such a lookup: the old push ends at
    // once and the new one, to a numeric address, goes live while the old lookup still hangs.
    void newStartWhileTheNameIsLookedUp()
    {
        RtmpTestListener listener;
        QString error;
        QVERIFY2(listener.Start(&error), qPrintable(error));
        LivePusher pusher(QuietOptions());
        QSignalSpy stopped(&pusher, &LiveOutput::Stopped);
        QSignalSpy connected(&pusher, &LiveOutput::Connected);
        QSignalSpy asked(resolver_.get(), &HeldResolver::QueryArrived);
        pusher.Start(NamedUrl());
        QVERIFY(asked.wait(20000));
        pusher.Start(listener.Url(QStringLiteral("secondkey2")));
        QCOMPARE(stopped.count(), 1);
        QVERIFY(connected.wait(20000));
        QVERIFY(IngestResolver::LookupsRunning() > 0);
        pusher.Stop();
        QCOMPARE(stopped.count(), 2);
    }

    // The connect time-out counts the lookup: a resolver that never answers makes the push fail
    // as unreachable, its reason naming the address with the key masked.
    void connectTimeOutCoversTheLookup()
    {
        LivePusher::Options options = QuietOptions();
        options.connect_timeout_ms = 300;
        LivePusher pusher(options);
        pusher.SetStreamKey(QStringLiteral("streamkey123"));
        QSignalSpy failed(&pusher, &LiveOutput::Failed);
        pusher.Start(NamedUrl());
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.at(0).at(1).value<LiveOutput::Fault>(), LiveOutput::Unreachable);
        const QString reason = failed.at(0).at(0).toString();
        QVERIFY2(reason.startsWith(QStringLiteral("no answer from rtmp://ingest.velmar.test:1935/live/**** within")),
                 qPrintable(reason));
        QVERIFY(IngestResolver::LookupsRunning() > 0);
    }

    // The acceleration client's asynchronous form looks the ingest's name up off the GUI thread:
    // the call returns, this thread goes on handling events while the resolver holds the
    // question, and a cancelled call never reports.
    void accessPointRequestLeavesTheGuiThreadFree_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("answered: no address, no access point") << false;
        QTest::newRow("cancelled while the name is looked up") << true;
    }
    void accessPointRequestLeavesTheGuiThreadFree()
    {
        QFETCH(bool, cancel);
        VelmarBaseDataCenter::login_ip_ = QStringLiteral("10.1.2.3");
        QObject context;
        int answers = 0;
        QString accessPoint = QStringLiteral("unset");
        QSignalSpy asked(resolver_.get(), &HeldResolver::QueryArrived);
        QPointer<QObject> call = Singleton<VidUda>::Instance(true)->RequestFastIp(
            QStringLiteral("rtmp://%1/live").arg(QLatin1String(kIngestName)), QStringLiteral("s1"), &context,
            [&](const QString& ap) {
                ++answers;
                accessPoint = ap;
            });
        QVERIFY(call);
        QVERIFY(asked.wait(20000)); // delivered by this thread's loop while the lookup waits
        QCOMPARE(answers, 0);
        if (cancel)
            delete call.data();
        resolver_->Release();
        if (!cancel) {
            QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 30000);
            QCOMPARE(accessPoint, QString());
        }
        bool marker = false;
        QMetaObject::invokeMethod(&context, [&marker] { marker = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(marker);
        QCOMPARE(answers, cancel ? 0 : 1);
        QTRY_VERIFY(!call); // a call that answered deletes itself
        Singleton<VidUda>::Release();
    }
};

int main(int argc, char** argv)
{
    g_whyNot = EnterNamespaceOrStay(argc, argv);
    QApplication app(argc, argv);
    LiveResolverTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_liveresolver.moc"
