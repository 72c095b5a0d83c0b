// How velmar-obs makes, refuses and sets up its sources when a program drives libobs alone (a
// script, a remote control, an imported scene collection): sources made from their defaults with
// no dialog, a second source of a class left empty and saying so, the plug-ins' settings dialogs
// one at a time and never one inside another, and OBS's calls applied in the order OBS made them
// even when a blocking platform wait stood in between.
#include "BlockingWaits.h"
#include "NestedLoopProbe.h"
#include "ObsTestRig.h"
#include "PelicastSettings.h"
#include "SignalWaits.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <vector>

using namespace ObsTest;

namespace {

/// Every modal window that comes up while this lives, closed at once (the innermost first, also
/// one inside another's exec()), so that a test of old behaviour fails instead of waiting for an
/// answer that never comes.
class ModalWindows : public QObject {
public:
    ModalWindows()
    {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this]() {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                names << modal->objectName();
                modal->close();
            }
        });
        timer_.start();
    }
    QStringList names;

private:
    QTimer timer_;
};

/// The visible top-level dialogs now.
QStringList VisibleDialogs()
{
    QStringList names;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(widget) && widget->isVisible())
            names << widget->objectName();
    }
    return names;
}

/// The names and descriptions of a source's properties as OBS's properties window lists them.
QStringList Properties(obs_source_t* source)
{
    QStringList entries;
    obs_properties_t* props = obs_source_properties(source);
    for (obs_property_t* p = obs_properties_first(props); p; obs_property_next(&p))
        entries << QString::fromUtf8(obs_property_name(p)) + QLatin1Char('=')
                       + QString::fromUtf8(obs_property_description(p));
    obs_properties_destroy(props);
    return entries;
}

} // namespace

class TestObsSourceLifecycle : public QObject {
    Q_OBJECT
private:
    ObsRig obs_;

    void Show(obs_source_t* source) { obs_scene_add(obs_.Scene(), source); }

    void ClearScene()
    {
        obs_scene_enum_items(
            obs_.Scene(),
            [](obs_scene_t*, obs_sceneitem_t* item, void*) {
                obs_sceneitem_remove(item);
                return true;
            },
            nullptr);
    }

    /// Drops the test's reference and waits until the module has deleted the source's bridge.
    void RemoveAndWait(SourceRef& ref)
    {
        obs_source_remove(ref.source);
        ref.Reset();
        obs_wait_for_destroy_queue();
        QCoreApplication::sendPostedEvents();
    }

    obs_source_t* Restore(const char* id, const char* name, const QJsonObject& element)
    {
        obs_data_t* settings = SettingsWithElement(element);
        obs_source_t* source = obs_source_create(id, name, settings, nullptr);
        obs_data_release(settings);
        return source;
    }

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        PelicastSettings::StoreListenAddress(QStringLiteral("127.0.0.1"), 0);
        QString error;
        QVERIFY2(obs_.Start(&error), qPrintable(error));
    }

    void cleanup()
    {
        VelmarTest::CancelPendingAnswers();
        ClearScene();
    }

    void cleanupTestCase()
    {
        ClearScene();
        obs_.Stop();
    }

    // All six made at once by a program, with the settings OBS gives a new source (none): each is
    // a working source of its plug-in's defaults, no window opens, no event loop nests.
    void sourcesMadeByAProgramOpenNoDialog()
    {
        struct Made {
            const char* id;
            bool draws; ///< shows something with its defaults
        };
        // Gift thanks has no size until its dialog measures its text; the song title shows nothing
        // until a music player plays; the room manager draws nothing; the speech plays only.
        const std::vector<Made> table{{"velmar_Pollmark", true},          {"velmar_ThankeryPlugin", false},
                                      {"velmar_RoomwardenPlugin", false}, {"velmar_Tunebar", false},
                                      {"velmar_Speakchat", false},        {"velmar_Phonecast", true}};
        ModalWindows modal;
        VelmarTest::NestedLoopProbe probe;
        std::vector<std::unique_ptr<SourceRef>> sources;
        for (const Made& made : table) {
            sources.push_back(std::make_unique<SourceRef>(obs_source_create(made.id, made.id, nullptr, nullptr)));
            QVERIFY(sources.back()->source);
            Show(*sources.back());
        }
        for (size_t i = 0; i < table.size(); ++i) {
            obs_source_t* source = *sources[i];
            QVERIFY2(WaitUntil([&]() { return ObsRig::Figures(source).attached; }),
                     qPrintable(QStringLiteral("%1 not made; modal windows shown: %2")
                                    .arg(QLatin1String(table[i].id), modal.names.join(QLatin1Char(' ')))));
            if (table[i].draws)
                QVERIFY2(WaitUntil([&]() { return ObsRig::Figures(source).frames_output > 0; }), table[i].id);
            // Set up later from the properties, as OBS's window shows them to a streamer.
            QVERIFY2(Properties(source).contains(QStringLiteral("velmar_settings=设置…")), table[i].id);
        }
        QVERIFY2(modal.names.isEmpty(), qPrintable(modal.names.join(QLatin1Char(' '))));
        QVERIFY2(VisibleDialogs().isEmpty(), qPrintable(VisibleDialogs().join(QLatin1Char(' '))));
        QVERIFY2(probe.Clean(), qPrintable(QStringLiteral("%1 events in nested loops, %2 blocking waits")
                                               .arg(probe.NestedEvents())
                                               .arg(probe.BlockingWaits())));
        for (auto& source : sources)
            RemoveAndWait(*source);
    }

    void secondSourceOfAClassStaysEmpty_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<bool>("firstRestored");
        // clang-format off
        QTest::newRow("gift thanks, both new") << "velmar_ThankeryPlugin" << "礼物答谢" << false;
        QTest::newRow("speech, the first one restored") << "velmar_Speakchat" << "语音弹幕" << true;
        // The room manager's own rule opens the first one's dialog for a second one: not here.
        QTest::newRow("room manager, both new") << "velmar_RoomwardenPlugin" << "房管助手" << false;
        // clang-format on
    }

    // A second source of a class that allows one stays empty: nothing opens, OBS's log and its
    // properties say why, and it becomes the live one once the first is gone.
    void secondSourceOfAClassStaysEmpty()
    {
        QFETCH(QString, id);
        QFETCH(QString, displayName);
        QFETCH(bool, firstRestored);
        const QByteArray type = id.toUtf8();
        ModalWindows modal;
        SourceRef first(firstRestored ? Restore(type.constData(), "first", SavedElement(id.mid(7)))
                                      : obs_source_create(type.constData(), "first", nullptr, nullptr));
        QVERIFY(WaitUntil([&]() { return ObsRig::Figures(first).attached; }));

        VelmarTest::NestedLoopProbe probe;
        const int logFrom = obs_.LogLines().size();
        SourceRef second(obs_source_create(type.constData(), "second", nullptr, nullptr));
        QVERIFY(WaitUntil([&]() { return ObsRig::Figures(second).refused; }));
        QVERIFY(!ObsRig::Figures(second).attached);
        QVERIFY(ObsRig::Figures(first).attached);
        QVERIFY(!obs_source_removed(second)); // the program's source stays where it put it
        const QStringList logged = obs_.LogLinesWith(QStringLiteral("[velmar-obs] second:"), logFrom);
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().contains(QStringLiteral("stays empty")), qPrintable(logged.first()));
        const QStringList properties = Properties(second);
        QCOMPARE(properties.size(), 1); // the reason, and no "设置…"
        QVERIFY2(properties.first().startsWith(QStringLiteral("velmar_refused=该功能只能创建一个！")),
                 qPrintable(properties.first()));
        QVERIFY2(properties.first().contains(displayName), qPrintable(properties.first()));
        QVERIFY(ElementOf(second).isEmpty()); // nothing of it is saved
        QVERIFY2(modal.names.isEmpty(), qPrintable(modal.names.join(QLatin1Char(' '))));
        QVERIFY(probe.Clean());

        RemoveAndWait(first);
        QVERIFY(WaitUntil([&]() { return ObsRig::Figures(second).attached; }));
        QVERIFY(!ObsRig::Figures(second).refused);
        QVERIFY(Properties(second).contains(QStringLiteral("velmar_settings=设置…")));
        RemoveAndWait(second);
    }

    // Two settings requested by a program, the second while the first dialog is open: the second
    // waits until the first is closed instead of opening inside its exec().
    void settingsDialogsOpenOneAtATime()
    {
        SourceRef speech(Restore("velmar_Speakchat", "speech", SavedElement(QStringLiteral("Speakchat"))));
        SourceRef thanks(Restore("velmar_ThankeryPlugin", "thanks", SavedElement(QStringLiteral("ThankeryPlugin"))));
        QVERIFY(WaitUntil([&]() { return ObsRig::Figures(speech).attached && ObsRig::Figures(thanks).attached; }));

        QStringList seenInFirst;
        bool markerApplied = false;
        VelmarTest::AnswerDialog(QStringLiteral("win_tts_setting"), [&](QDialog* dialog) {
            QVERIFY(ClickSettings(thanks));
            // A rename of the open dialog's source, handed over after the request: once it shows in
            // the saved element, the request has been dealt with.
            obs_source_set_name(speech, "marker");
            markerApplied = WaitUntil([&]() {
                return ElementOf(speech).value(QStringLiteral("name")).toString() == QStringLiteral("marker");
            });
            seenInFirst = VisibleDialogs();
            dialog->findChild<QPushButton*>(QStringLiteral("close_btn"))->click();
        });
        bool secondOpened = false;
        QStringList seenInSecond;
        VelmarTest::AnswerDialog(QStringLiteral("win_gift_answer"), [&](QDialog*) {
            secondOpened = true;
            seenInSecond = VisibleDialogs();
        });
        QVERIFY(ClickSettings(speech));
        QVERIFY(WaitUntil([&]() { return secondOpened; }, 15000));
        QVERIFY(markerApplied);
        QCOMPARE(seenInFirst, QStringList{QStringLiteral("win_tts_setting")});
        QCOMPARE(seenInSecond, QStringList{QStringLiteral("win_gift_answer")});
        RemoveAndWait(speech);
        RemoveAndWait(thanks);
    }

    void obsCallsApplyInTheirOrder_data()
    {
        QTest::addColumn<bool>("loopRanDuringTheWait");
        // The wait's own event loop took the first call off the queue and had to keep it back; the
        // later ones were still queued when the wait returned.
        QTest::newRow("the first call met the wait") << true;
        // Nothing ran during the wait.
        QTest::newRow("all still queued after the wait") << false;
    }

    // A new source, new settings and a new name handed over, then OBS destroys it, with a blocking
    // platform wait on the stack in between: each applies in that order.
    void obsCallsApplyInTheirOrder()
    {
        QFETCH(bool, loopRanDuringTheWait);
        const QJsonObject speed60{{QStringLiteral("tts_speed"), QStringLiteral("60")}};
        const QJsonObject speed88{{QStringLiteral("tts_speed"), QStringLiteral("88")}};
        ModalWindows modal;
        SourceRef speech(Restore("velmar_Speakchat", "speech", SavedElement(QStringLiteral("Speakchat"), speed60)));
        {
            BlockingWaits::Scope wait; // a platform call of a plug-in's dialog, waiting
            if (loopRanDuringTheWait)
                QCoreApplication::processEvents();
            obs_data_t* settings = SettingsWithElement(SavedElement(QStringLiteral("Speakchat"), speed88));
            obs_source_update(speech, settings);
            obs_data_release(settings);
            obs_source_set_name(speech, "renamed");
        }
        QVERIFY(WaitUntil([&]() { return ObsRig::Figures(speech).attached; }));
        const auto applied = [&]() {
            const QJsonObject element = ElementOf(speech);
            const QJsonObject data = element.value(QStringLiteral("elements")).toArray().at(0).toObject();
            // Made unique among the scene's elements: "renamed" or "renamed <n>".
            return element.value(QStringLiteral("name")).toString().startsWith(QStringLiteral("renamed"))
                   && data.value(QStringLiteral("values")).toObject().value(QStringLiteral("tts_speed")).toString()
                          == QStringLiteral("88");
        };
        QVERIFY2(WaitUntil(applied), QJsonDocument(ElementOf(speech)).toJson().constData());

        // OBS destroys a source whose making still waits behind a wait: it is made (or passed over)
        // and then deleted, never left behind.
        SourceRef doomed(obs_source_create("velmar_Speakchat", "doomed", nullptr, nullptr));
        const int logFrom = obs_.LogLines().size();
        {
            BlockingWaits::Scope wait;
            if (loopRanDuringTheWait)
                QCoreApplication::processEvents();
            doomed.Reset();
            obs_wait_for_destroy_queue(); // OBS's destroy callback has run
        }
        QVERIFY(WaitUntil([&]() { return !obs_.LogLinesWith(QStringLiteral("frames drawn"), logFrom).isEmpty(); }));
        RemoveAndWait(speech);
    }
};

QTEST_MAIN(TestObsSourceLifecycle)
#include "tst_obssourcelifecycle.moc"
