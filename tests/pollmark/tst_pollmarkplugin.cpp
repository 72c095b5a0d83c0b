// The vote plug-in's frame, through the built library as the host uses it: exports, registration,
// sources in host memory, the configuration callback's null-element and single-instance rules.
#include "PollmarkTestSupport.h"

#include "QWarningWidget.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>

using namespace PollmarkTest;

class TestPollmarkPlugin : public QObject {
    Q_OBJECT
private:
    Plugin* plugin_ = nullptr;

private slots:
    void initTestCase()
    {
        InitEnvironment();
        QString error;
        plugin_ = LoadPollmark(&error);
        QVERIFY2(plugin_, qPrintable(error));
        GS = new GraphicsSystem(1920, 1080);
    }

    void cleanupTestCase()
    {
        delete GS;
        GS = nullptr;
    }

    void exportsDescribeThePlugin()
    {
        QCOMPARE(plugin_->Name(), QStringLiteral("弹幕投票"));
        QCOMPARE(plugin_->Description(), QStringLiteral("发起投票，在一定时间内根据观众发送的弹幕内容来统计结果"));
        QVERIFY(plugin_->ConfigPlugin()); // does nothing, must not crash
        const ImageSourceClass* cls = plugin_->Class();
        QVERIFY(cls);
        QCOMPARE(QString::fromStdWString(cls->className), QStringLiteral("Pollmark"));
        QCOMPARE(QString::fromStdWString(cls->displayName), QStringLiteral("弹幕投票"));
        QVERIFY(cls->createProc && cls->configProc);
    }

    void sourceLivesInHostMemoryWithQObjectFirst()
    {
        XElement data(L"data");
        const long before = MainAllocator->LiveBlocks();
        ImageSource* source = plugin_->CreateSource(&data);
        QVERIFY(source);
        QVERIFY(MainAllocator->LiveBlocks() > before); // the source and its renderer
        // The host sees the ImageSource part, which is not the object's start (QObject comes first).
        QVERIFY(dynamic_cast<void*>(source) != static_cast<void*>(source));
        QCOMPARE(SourceObject(source)->metaObject()->className(), "Pollmark");
        QCOMPARE(source->GetSize(), Vect2(348, 460)); // the background's pixel size
        delete source;
        QCOMPARE(MainAllocator->LiveBlocks(), before);
    }

    void nullElementIsLoggedOnce()
    {
        const int before = LogText().count(QStringLiteral("弹幕投票 config，ele == null"));
        QVERIFY(!plugin_->Configure(nullptr, true));
        QCOMPARE(LogText().count(QStringLiteral("弹幕投票 config，ele == null")), before + 1);
    }

    void secondVoteSourceIsRefused()
    {
        SceneRig rig;
        QVERIFY(rig.AddVote(QStringLiteral("first")));
        XElement* second = rig.scene->GetSourcesElement()->CreateElement(L"second");
        second->SetString(L"class", L"pollMARK"); // class names compare case-insensitively
        auto dialogSeen = std::make_shared<bool>(false);
        AnswerDialog([dialogSeen](QDialog*) { *dialogSeen = true; });
        QVERIFY(!plugin_->Configure(second, true));
        // No settings dialog was opened, modal or not: none is on screen once the refusal returned.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!(w->objectName() == QLatin1String("win_vote_setting") && w->isVisible()), "dialog opened");
        CancelPendingAnswers();
        QVERIFY(!*dialogSeen);
        bool warned = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* warning = qobject_cast<QWarningWidget*>(w))
                warned = warned || warning->text() == QStringLiteral("该功能只能创建一个！");
        }
        QVERIFY(warned);
        QVERIFY(!second->GetElement(L"data")); // nothing was set up for the refused item
    }

    void addingThroughTheSceneIsRefusedToo()
    {
        SceneRig rig;
        QVERIFY(rig.AddVote(QStringLiteral("first")));
        QVERIFY(!rig.scene->AddSource(L"Pollmark", L"second", true));
        QCOMPARE(rig.scene->NumSceneItems(), 1u);
        QCOMPARE(rig.scene->GetSourcesElement()->NumElements(), 1u);
    }

    void editingTheExistingSourceOpensItsDialog()
    {
        SceneRig rig;
        SceneItem* item = rig.AddVote(QStringLiteral("only"));
        bool dialogSeen = false;
        AnswerDialog([&](QDialog* dialog) {
            dialogSeen = true;
            QCOMPARE(dialog->windowTitle(), QStringLiteral("插件 - 弹幕投票"));
        });
        QVERIFY(!plugin_->Configure(item->GetElement(), false)); // closed: not confirmed
        QVERIFY(dialogSeen);
    }
};

QTEST_MAIN(TestPollmarkPlugin)
#include "tst_pollmarkplugin.moc"
