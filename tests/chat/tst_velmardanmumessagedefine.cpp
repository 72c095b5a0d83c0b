// The message code table used when sending.
#include "VelmarDanmuMessageDefine.h"

#include <QtTest>

// Checks the command-name table of VelmarDanmuMessageDefine in both directions, and that its
// singleton is shared.
class TestVelmarDanmuMessageDefine : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a command name with the code GetCode must return. The absent names all expect
    // 0xCCBB: the last four rows cover two unlisted commands, a differently cased name and a null
    // QString.
    void code_data()
    {
        QTest::addColumn<QString>("cmdid");
        QTest::addColumn<int>("code");
        const QList<QPair<const char*, int>> table = {
            {"svrisokreq", 257}, {"chatmessage", 3846}, {"toolmsg", 3848}, {"loginreq", 3852},
            {"blockuser", 3868}, {"blockusernotify", 3869}, {"error", 3895}, {"live", 3899},
            {"authorReq", 3905}, {"PublisherPushState", 3906}, {"Gift.Send", 4150},
            {"AnchorLotteryV1.TurnOn", 4361}, {"AnchorLotteryV1.TurnOff", 4362}, {"CatonPlayData", 1},
            {"CatonFirstScreenData", 2}, {"CatonLoadData", 3}, {"CatonBlackData", 4}, {"CatonCdnChangeData", 5},
            {"CatonRateChangeData", 6}, {"CatonBreakSilenceData", 7}, {"CatonHeartBeat", 8}, {"CdnLineReq", 13},
            {"CdnLineAct", 14}, {"CdnBlackReq", 15}, {"CdnLineInfo", 16}, {"PublisherReport", 17},
            {"PublisherAct", 18}, {"CheckCdnIp", 19}, {"PublisherCheckCdnIp", 20},
        };
        // fromLatin1 is enough here because every name in the table is plain ASCII.
        for (const auto& entry : table)
            QTest::newRow(entry.first) << QString::fromLatin1(entry.first) << entry.second;
        QTest::newRow("logout is not in the table") << QStringLiteral("logout") << 0xCCBB;
        QTest::newRow("getdefaultuc is not in the table") << QStringLiteral("getdefaultuc") << 0xCCBB;
        QTest::newRow("names are case-sensitive") << QStringLiteral("ChatMessage") << 0xCCBB;
        QTest::newRow("empty name") << QString() << 0xCCBB;
    }

    void code()
    {
        QFETCH(QString, cmdid);
        QFETCH(int, code);
        // Instance(true) makes sure the table exists before the lookup.
        VelmarDanmuMessageDefine* table = Singleton<VelmarDanmuMessageDefine>::Instance(true);
        QCOMPARE(int(table->GetCode(cmdid)), code);
        // Only listed names are mapped back. 0xCCBB is shared by every absent name, so GetName
        // could not return the one row's name for it.
        if (code != 0xCCBB)
            QCOMPARE(table->GetName(ushort(code)), cmdid);
    }

    // The creating and the non-creating lookup must return one and the same object.
    void instanceIsShared()
    {
        QVERIFY(Singleton<VelmarDanmuMessageDefine>::Instance(true) == Singleton<VelmarDanmuMessageDefine>::Instance(false));
    }
};

QTEST_GUILESS_MAIN(TestVelmarDanmuMessageDefine)
#include "tst_velmardanmumessagedefine.moc"
