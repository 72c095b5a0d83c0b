// The kit's chat against the simulator's chat faults: it notices, comes back by itself within a
// back-off step and two seconds of the fault's end, in the same room, and every line the server
// delivered while it was logged in arrives. The pusher's sound capture against a sound server that
// is killed and started again: it bridges the gap with silence and records again once it is back.
#include "AudioCapture.h"
#include "ChatSimServer.h"
#include "SimSoundServer.h"
#include "SimFaultInjector.h"
#include "SimPlatform.h"
#include "TestEnvironment.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuMessage.h"
#include "VelmarDanmuSystem.h"
#include "VelmarHttpAPI.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using D = VelmarBaseDataCenter;

class SimFaultRecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        platform_ = std::make_unique<SimPlatform>(false, 1);
        QVERIFY(platform_->Start());
        platform_->ConfigureClient();
        const QJsonObject login = VelmarHttpAPI::Http_Login(platform_->Room().account, platform_->Room().password);
        QCOMPARE(login.value(QLatin1String("code")).toInt(-1), 0);
        D::HandleLoginJson(login.value(QLatin1String("data")).toObject());
        VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
        connect(chat, &VelmarDanmuSystem::ReceiveChatMessage, this, [this](Danmu_ChatMessage& m) { received_ << m.content; });
        chat->Start();
        QTRY_VERIFY_WITH_TIMEOUT(chat->GetStatus() == 3, 10000);
    }

    void cleanupTestCase()
    {
        Singleton<VelmarDanmuSystem>::Release();
        platform_.reset();
    }

    void chatComesBack_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("chat servers dropped") << "0 chat-drop 1.5s";
        QTest::newRow("chat logins refused") << "0 chat-refuse 1.5s";
    }

    void chatComesBack()
    {
        QFETCH(QString, line);
        VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
        QSignalSpy states(chat, &VelmarDanmuSystem::StatusChange);
        QVector<SimFault> plan;
        QString error;
        QVERIFY2(SimFaultPlan::Parse(line, &plan, &error), qPrintable(error));
        SimFaultInjector faults(platform_.get(), plan);
        faults.Start();
        // It notices: the connection goes (a new attempt reports state 1 or 2).
        QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(faults.AllEnded(), 10000);
        // Back within the longest back-off step it can be waiting out (it doubled through the
        // fault) and two seconds.
        const int stepMs = VelmarDanmuSystem::RestartDelayMs(16, 1, 0);
        QTRY_VERIFY_WITH_TIMEOUT(chat->GetStatus() == 3, qMin(stepMs, 3200) + 2000);
        QTRY_VERIFY(faults.Records()[0].chatBackAt > 0);

        // Every line the server delivers while it is logged in arrives, in the same room.
        const int before = faults.ChatLinesDelivered();
        received_.clear();
        for (int i = 0; i < 20; ++i)
            platform_->SendChatLine(30001 + i, QStringLiteral("viewer"), QStringLiteral("after %1").arg(i));
        QCOMPARE(faults.ChatLinesDelivered() - before, 20);
        QTRY_COMPARE(received_.size(), 20);
        QCOMPARE(received_.last(), QStringLiteral("after 19"));
    }

    // The marker events tell a reader what the audience had done as each marker went out: the
    // gifts delivered to the logged-in streamer up to it, and the owner's running totals.
    void markerEventsCarryTheAudienceFigures()
    {
        QVector<SimFault> plan;
        QString error;
        QVERIFY2(SimFaultPlan::Parse(QStringLiteral("0 api-error 1s"), &plan, &error), qPrintable(error));
        SimFaultInjector faults(platform_.get(), plan);
        int sent = 0;
        faults.SetMarkerFigures([&sent]() { return QJsonObject{{QStringLiteral("gifts_sent"), sent}}; });
        QSignalSpy events(&faults, &SimFaultInjector::Event);
        const int gift = platform_->Room().gifts.value(0).id;
        const int before = faults.GiftsDelivered();
        for (; sent < 3; ++sent)
            platform_->SendGift(QStringLiteral("viewer"), gift, 1);
        faults.Start();
        QTRY_COMPARE(events.size(), 1);
        for (; sent < 5; ++sent)
            platform_->SendGift(QStringLiteral("viewer"), gift, 1);
        QTRY_VERIFY_WITH_TIMEOUT(faults.Records()[0].chatBackAt > 0, 5000);
        QJsonObject begin, back;
        for (const QList<QVariant>& e : qAsConst(events)) {
            const QJsonObject event = e.at(0).toJsonObject();
            const QString what = event.value(QStringLiteral("event")).toString();
            if (what == QLatin1String("begin"))
                begin = event;
            else if (what == QLatin1String("chat-back"))
                back = event;
        }
        QCOMPARE(begin.value(QStringLiteral("gifts_delivered")).toInt(-1), before + 3);
        QCOMPARE(begin.value(QStringLiteral("gifts_sent")).toInt(-1), 3);
        QCOMPARE(back.value(QStringLiteral("gifts_delivered")).toInt(-1), before + 5);
        QCOMPARE(back.value(QStringLiteral("gifts_sent")).toInt(-1), 5);
    }

    void soundCaptureComesBack()
    {
        QTemporaryDir dir;
        SimSoundServer server(dir.filePath(QStringLiteral("pulse")));
        QString error;
        QVERIFY2(server.Start(&error), qPrintable(error));
        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", QStringLiteral("unix:%1").arg(server.Socket()).toUtf8());
        std::unique_ptr<AudioCapture> capture = AudioCapture::Open(QStringLiteral("@DEFAULT_MONITOR@"), &error);
        QVERIFY2(capture, qPrintable(error));
        std::vector<int16_t> fragment;
        for (int i = 0; i < 10; ++i)
            QVERIFY2(capture->Read(&fragment, &error), qPrintable(error));

        server.Kill();
        // Gone: the capture goes on with silence (fragments of the same size) instead of ending.
        for (int i = 0; i < 50; ++i) {
            QVERIFY2(capture->Read(&fragment, &error), qPrintable(QStringLiteral("the capture ended: ") + error));
            QCOMPARE(fragment.size(), size_t(AudioCapture::kFragmentFrames) * AudioCapture::kChannels);
        }
        QVERIFY2(server.Start(&error), qPrintable(error));
        // Back: it records from the server again, within a retry step (bounded: 10 s of fragments).
        bool back = false;
        for (int i = 0; i < 1000 && !back; ++i) {
            QVERIFY2(capture->Read(&fragment, &error), qPrintable(error));
            back = VelmarTest::LogText().contains(QLatin1String("the sound server is back"));
        }
        QVERIFY(back);
        for (int i = 0; i < 10; ++i)
            QVERIFY2(capture->Read(&fragment, &error), qPrintable(error));
        capture.reset();
        qputenv("PULSE_SERVER", saved);
    }

private:
    std::unique_ptr<SimPlatform> platform_;
    QStringList received_;
};

QTEST_MAIN(SimFaultRecoveryTest)
#include "tst_simfaultrecovery.moc"
