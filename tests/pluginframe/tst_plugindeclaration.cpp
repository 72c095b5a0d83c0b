// The declaration's generated callbacks: which element the dialog opens on, with which creating
// flag, what the callback reports, and which registration form LoadPluginEx uses for a key. The
// dialog is a stand-in whose exec() answers at once, so every case runs without an event loop.
#include "OBSApi.h"
#include "PluginDeclaration.h"
#include "QWarningWidget.h"

#include <QApplication>
#include <QDialog>
#include <QtTest>

namespace {

/// What the callbacks did, in order: "before <element> <creating|editing> <with|without> data" from
/// the BeforeDialog hook, "dialog <element> <creating|editing|unknown>" from the dialog.
QStringList events;

// GetName's wide string becomes the element name in the event strings, which is why the expected
// lists say "item" or "first".
QString ElementName(XElement* element)
{
    return QString::fromWCharArray(element->GetName());
}

// The tests only check that a create procedure is registered; none of them calls it.
struct StandInSource : ImageSource {
    explicit StandInSource(XElement*) {}
};

/// exec() returns `result` without showing anything; constructed as the declaration says.
class StandInDialog : public QDialog {
public:
    // Used when the declaration does not pass the creating flag to its dialog, so it logs
    // "unknown". Refusing, Redirecting and Many expect this form, and CreationOnly expects the
    // two-argument one.
    explicit StandInDialog(XElement* element)
    {
        events << QStringLiteral("dialog %1 unknown").arg(ElementName(element));
    }
    StandInDialog(XElement* element, bool creating)
    {
        events << QStringLiteral("dialog %1 %2").arg(ElementName(element), creating ? "creating" : "editing");
    }
    // In the rows, 0 stands for a confirmed dialog and 1 for a closed one, as the row names say.
    int exec() override { return result; }

    static int result;
};
// Each configurationCallback row sets this before it calls the callback.
int StandInDialog::result = 1;

// Its class name is "StandIn", and registration looks it up as "standin", so the lookup must
// ignore case.
struct StandInDeclaration : PluginFrame::PluginDeclaration {
    using Source = StandInSource;
    using Dialog = StandInDialog;
    static constexpr CTSTR kClassName = L"StandIn";
    static constexpr CTSTR kDisplayName = L"替身";
    static constexpr CTSTR kDescription = L"";

    // The hook records whether "data" exists when it runs. This shows whether kEnsureData created
    // it first: Refusing and CreationOnly log "with", while Redirecting and Many log "without".
    static void BeforeDialog(XElement* element, bool creating)
    {
        events << QStringLiteral("before %1 %2 %3 data")
                      .arg(ElementName(element), creating ? "creating" : "editing",
                          element->GetElement(L"data") ? "with" : "without");
    }
};

// The forms the plug-ins use: Pollmark and Speakchat refuse a second item and ensure "data";
// Roomwarden redirects; Phonecast redirects, ensures "data", tells its dialog whether the item is
// being created and reports only a confirmed creation.
struct Refusing : StandInDeclaration {
    // Refusing keeps the inherited instances setting. The rows show that this refuses a second
    // creation with a warning, opens no dialog and adds no data, but still lets an existing item
    // be edited.
    static constexpr bool kEnsureData = true;
};
struct Redirecting : StandInDeclaration {
    // In the rows the dialog opens on the existing "first" element as editing, and the callback
    // reports false even when confirmed.
    static constexpr PluginFrame::Instances kInstances = PluginFrame::Instances::kOneRedirected;
};
// Editing a confirmed item reports false here, and only a confirmed creation of the only item
// reports true.
struct CreationOnly : StandInDeclaration {
    static constexpr PluginFrame::Instances kInstances = PluginFrame::Instances::kOneRedirected;
    static constexpr bool kEnsureData = true;
    static constexpr bool kDialogTakesCreating = true;
    static constexpr bool kOnlyCreationReportsConfirm = true;
};
// A second item opens its own dialog as creating and is reported, and no "data" is ensured.
struct Many : StandInDeclaration {
    static constexpr PluginFrame::Instances kInstances = PluginFrame::Instances::kMany;
};

// Default registration: the rows expect the plain form with flag 0.
struct ViaHostApi : StandInDeclaration {};
struct ViaFreeFunction : StandInDeclaration {
    static constexpr PluginFrame::Registration kRegistration = PluginFrame::Registration::kFreeFunction;
};
// Flag 7 reaches the host only for key 0x8888. Key 0 and key 0x8889 fall back to the plain form
// with flag 0.
struct ExtendedOnHostKey : StandInDeclaration {
    static constexpr PluginFrame::Registration kRegistration = PluginFrame::Registration::kExtendedOnHostKey;
    static constexpr int kRegistrationFlag = 7;
};

// Indexed by ConfigForm, so the order of the entries must match the enum below.
const OBSCONFIGPROC kConfigProcs[] = {
    &PluginFrame::ConfigSourceProc<Refusing>,
    &PluginFrame::ConfigSourceProc<Redirecting>,
    &PluginFrame::ConfigSourceProc<CreationOnly>,
    &PluginFrame::ConfigSourceProc<Many>,
};
enum ConfigForm { kRefusing, kRedirecting, kCreationOnly, kMany };

// Indexed by LoadForm. Each entry takes the host's key and returns whether loading succeeded.
bool (*const kLoads[])(int) = {
    &PluginFrame::LoadPlugin<ViaHostApi>,
    &PluginFrame::LoadPlugin<ViaFreeFunction>,
    &PluginFrame::LoadPlugin<ExtendedOnHostKey>,
};
enum LoadForm { kViaHostApi, kViaFreeFunction, kExtendedOnHostKey };

/// The host as the frame sees it: the scene it is given, and each registration call by form.
class RecordingApi : public APIInterface {
public:
    // Records "plain", then calls the base class's extended form with flag 0 through a qualified,
    // non-virtual call. This keeps the extended override below from running, so the calls list
    // gets exactly one entry.
    void RegisterImageSourceClass(CTSTR className, CTSTR displayName, OBSCREATEPROC createProc,
        OBSCONFIGPROC configProc) override
    {
        calls << QStringLiteral("plain");
        // The base class's plain form forwards to the (virtual) extended one: stored directly here.
        APIInterface::RegisterImageSourceClass(className, displayName, createProc, configProc, 0);
    }
    void RegisterImageSourceClass(CTSTR className, CTSTR displayName, OBSCREATEPROC createProc,
        OBSCONFIGPROC configProc, int flag) override
    {
        calls << QStringLiteral("extended %1").arg(flag);
        APIInterface::RegisterImageSourceClass(className, displayName, createProc, configProc, flag);
    }
    // Null outside configurationCallback, which points it at its local scene only for the duration
    // of one row.
    XElement* GetSceneElement() override { return scene; }

    QStringList calls;
    XElement* scene = nullptr;
};

// Matches the text exactly, on any top-level QWarningWidget. init deletes earlier warnings so that
// one row's warning cannot satisfy the next row.
bool WarningShown(const QString& text)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* warning = qobject_cast<QWarningWidget*>(widget);
        if (warning && warning->text() == text)
            return true;
    }
    return false;
}

} // namespace

class TestPluginDeclaration : public QObject {
    Q_OBJECT
private slots:
    // The frame reaches the host through the global API, so the recording host replaces it for the
    // whole run and cleanupTestCase puts the original back.
    void initTestCase()
    {
        hostApi_ = API;
        API = &api_;
    }
    void cleanupTestCase() { API = hostApi_; }

    // Every row starts with no events, no recorded calls, no registered classes and no leftover
    // warning windows.
    void init()
    {
        events.clear();
        api_.calls.clear();
        api_.ClearImageSourceClasses();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QWarningWidget*>(widget))
                delete widget;
        }
    }

    void configurationCallback_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<bool>("firstExists"); // another source of the class is in the scene
        QTest::addColumn<bool>("creating");
        QTest::addColumn<int>("dialogResult");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QStringList>("expectedEvents");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<bool>("itemHasData"); // false: a refused or redirected item is left as it was

        // clang-format off
        QTest::newRow("refusing: creating the only one, confirmed")
            << int(kRefusing) << false << true << 0 << true
            << QStringList{"before item creating with data", "dialog item unknown"} << false << true;
        QTest::newRow("refusing: creating the only one, closed")
            << int(kRefusing) << false << true << 1 << false
            << QStringList{"before item creating with data", "dialog item unknown"} << false << true;
        // The refusal happens before the hook, so there are no events, only the warning, and
        // "data" is not added to the item.
        QTest::newRow("refusing: creating a second")
            << int(kRefusing) << true << true << 0 << false << QStringList{} << true << false;
        QTest::newRow("refusing: editing beside another one")
            << int(kRefusing) << true << false << 0 << true
            << QStringList{"before item editing with data", "dialog item unknown"} << false << true;
        // Although creating is true, the hook and the dialog see the existing "first" as editing,
        // and the new item is left without data.
        QTest::newRow("redirecting: creating a second, confirmed")
            << int(kRedirecting) << true << true << 0 << false
            << QStringList{"before first editing without data", "dialog first unknown"} << false << false;
        QTest::newRow("redirecting: editing a second, confirmed")
            << int(kRedirecting) << true << false << 0 << false
            << QStringList{"before first editing without data", "dialog first unknown"} << false << false;
        QTest::newRow("redirecting: editing the only one, confirmed")
            << int(kRedirecting) << false << false << 0 << true
            << QStringList{"before item editing without data", "dialog item unknown"} << false << false;
        QTest::newRow("creation only: creating the only one, confirmed")
            << int(kCreationOnly) << false << true << 0 << true
            << QStringList{"before item creating with data", "dialog item creating"} << false << true;
        QTest::newRow("creation only: editing the only one, confirmed")
            << int(kCreationOnly) << false << false << 0 << false
            << QStringList{"before item editing with data", "dialog item editing"} << false << true;
        QTest::newRow("creation only: creating a second, confirmed")
            << int(kCreationOnly) << true << true << 0 << false
            << QStringList{"before first editing with data", "dialog first editing"} << false << false;
        // With many instances, the second item is handled as itself and as creating.
        QTest::newRow("many: creating a second, confirmed")
            << int(kMany) << true << true << 0 << true
            << QStringList{"before item creating without data", "dialog item unknown"} << false << false;
        // clang-format on
    }
    void configurationCallback()
    {
        QFETCH(int, form);
        QFETCH(bool, firstExists);
        QFETCH(bool, creating);
        QFETCH(int, dialogResult);
        QFETCH(bool, reported);
        QFETCH(QStringList, expectedEvents);
        QFETCH(bool, warned);
        QFETCH(bool, itemHasData);

        // "first" is created before "item", so it is the earlier source of the class in the scene.
        XElement scene(L"scene");
        XElement* sources = scene.CreateElement(L"sources");
        if (firstExists) {
            XElement* first = sources->CreateElement(L"first");
            first->SetString(L"class", L"STANDIN"); // class names compare case-insensitively
        }
        XElement* item = sources->CreateElement(L"item");
        item->SetString(L"class", L"StandIn");
        api_.scene = &scene;
        StandInDialog::result = dialogResult;

        // The form index picks the callback instantiated for that declaration. The item and the
        // creating flag are passed as the host would pass them.
        QCOMPARE(kConfigProcs[form](item, creating), reported);
        QCOMPARE(events, expectedEvents);
        QCOMPARE(WarningShown(QStringLiteral("该功能只能创建一个！")), warned);
        QCOMPARE(item->GetElement(L"data") != nullptr, itemHasData);
        // The scene is local to this row, so the pointer is cleared before the scene goes out of
        // scope.
        api_.scene = nullptr;
    }

    void registration_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("flag");

        QTest::newRow("host API") << int(kViaHostApi) << 0x8888 << QStringList{"plain"} << 0;
        QTest::newRow("free function") << int(kViaFreeFunction) << 0x8888 << QStringList{"plain"} << 0;
        QTest::newRow("extended form, asked for by the host")
            << int(kExtendedOnHostKey) << 0x8888 << QStringList{"extended 7"} << 7;
        QTest::newRow("extended form, other key") << int(kExtendedOnHostKey) << 0 << QStringList{"plain"} << 0;
        QTest::newRow("extended form, key one off") << int(kExtendedOnHostKey) << 0x8889 << QStringList{"plain"} << 0;
    }
    void registration()
    {
        QFETCH(int, form);
        QFETCH(int, key);
        QFETCH(QStringList, calls);
        QFETCH(int, flag);

        // Registration goes into api_, whose classes init cleared, so the lookup below finds only
        // this row's class.
        QVERIFY(kLoads[form](key));
        QCOMPARE(api_.calls, calls);
        // The lowercase name still finds the class registered as "StandIn".
        const ImageSourceClass* cls = api_.GetImageSourceClass(L"standin");
        QVERIFY(cls);
        QCOMPARE(QString::fromStdWString(cls->className), QStringLiteral("StandIn"));
        QCOMPARE(QString::fromStdWString(cls->displayName), QStringLiteral("替身"));
        QCOMPARE(cls->flag, flag);
        QVERIFY(cls->createProc && cls->configProc);
    }

private:
    RecordingApi api_;
    APIInterface* hostApi_ = nullptr;
};

QTEST_MAIN(TestPluginDeclaration)
#include "tst_plugindeclaration.moc"
