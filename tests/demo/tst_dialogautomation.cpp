// The dialog automation every plug-in's demo part uses: a settings dialog opened by the host's call
// of a source class's configuration callback, found by its object name, filled by widget names and
// confirmed, with the host seeing the dialog's answer and the names that were not there.
#include "DialogAutomation.h"
#include "HostScene.h"
#include "LogManager.h"
#include "OBSApi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <QVBoxLayout>

namespace {

// One temporary directory for the whole run, created on first use and removed when the process
// exits; the log file lives in it, so LogText reads back what the LogManager from initTestCase
// wrote.
QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

/// A settings dialog as the plug-ins build them: named widgets, a tip shown when the input is
/// refused, ok (accepts only a non-empty title) and close.
class SampleDialog : public QDialog {
public:
    // Each widget gets the object name the automation finds it by, so renaming a widget here
    // breaks every lookup in the tests below.
    SampleDialog()
    {
        setObjectName(QStringLiteral("win_sample_setting"));
        auto* layout = new QVBoxLayout(this);
        auto add = [&](QWidget* w, const char* name) {
            w->setObjectName(QLatin1String(name));
            layout->addWidget(w);
        };
        add(title = new QLineEdit(this), "title_edit");
        // The 8-character limit gives the form a text it cannot take whole: "far too long a title"
        // is cut to "far too ".
        title->setMaxLength(8);
        add(kind = new QComboBox(this), "kind_combo");
        kind->addItems({QStringLiteral("chat"), QStringLiteral("gift")});
        add(loop = new QCheckBox(this), "loop_check");
        add(count = new QSpinBox(this), "count_spin");
        // Range 0..10 makes 70 out of range; QSpinBox clamps it, so the spin then reads 10.
        count->setRange(0, 10);
        add(tip = new QLabel(QStringLiteral("title needed"), this), "tip_title");
        // The tip starts hidden, so VisibleLabels("tip_") stays empty until ok is pressed with an
        // empty title.
        tip->hide();
        auto* ok = new QPushButton(QStringLiteral("ok"), this);
        add(ok, "ok_btn");
        auto* close = new QPushButton(QStringLiteral("close"), this);
        add(close, "close_btn");
        // With an empty title, ok only reveals the tip and the dialog stays open. Otherwise
        // accept() ends exec() with Accepted.
        connect(ok, &QPushButton::clicked, this, [this]() {
            if (title->text().isEmpty())
                tip->show();
            else
                accept();
        });
        // close rejects, so exec() returns Rejected and ConfigureSample returns false before
        // writing anything.
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
    }

    // Public so that ConfigureSample and the tests can read the widgets' values directly.
    QLineEdit* title;
    QComboBox* kind;
    QCheckBox* loop;
    QSpinBox* count;
    QLabel* tip;
};

/// The sample class's configuration callback: runs the dialog on the element's "data" and keeps
/// what was confirmed there.
bool OBS_STDCALL ConfigureSample(XElement* element, bool)
{
    // exec() runs the dialog modally. Any answer but Accepted returns false before "data" is
    // touched, which is why a refused-then-closed dialog leaves no "title" item.
    SampleDialog dialog;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // An existing "data" child is reused, so a second confirmed configuration overwrites the same
    // four values instead of adding a sibling.
    XElement* data = element->GetElement(L"data");
    if (!data)
        data = element->CreateElement(L"data");
    data->SetQString(L"title", dialog.title->text());
    data->SetQString(L"kind", dialog.kind->currentText());
    // The check state is stored as 1 or 0, which configureFillsAndConfirms compares with GetInt.
    data->SetInt(L"loop", dialog.loop->isChecked() ? 1 : 0);
    data->SetInt(L"count", dialog.count->value());
    return true;
}

// Factory handed to RegisterImageSourceClass: every Sample item gets a bare ImageSource.
ImageSource* OBS_STDCALL CreateSample(XElement*)
{
    return new ImageSource;
}

// Reads the whole log on every call. A missing or unreadable file gives an empty string, so a
// contains() check fails instead of aborting.
QString LogText()
{
    QFile file(Folder().filePath(QStringLiteral("log.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestDialogAutomation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(Folder().isValid());
        // The LogManager singleton is replaced before anything logs, so log lines land in the
        // temporary folder where LogText looks.
        delete Singleton<LogManager>::m_pInstance;
        Singleton<LogManager>::m_pInstance = new LogManager(Folder().filePath(QStringLiteral("log.txt")));
        // "Sample" is the class name the scene tests pass to HostScene::Add.
        API->RegisterImageSourceClass(L"Sample", L"Sample", CreateSample, ConfigureSample);
    }

    void formWorksWidgetsByName()
    {
        // The dialog is shown without exec(), and DialogForm works on it directly. A setter
        // returns false when the widget ends up not holding what was asked: text cut short, an
        // item the combo lacks, or a clamped value.
        SampleDialog dialog;
        dialog.show();
        DialogForm form(&dialog);
        QVERIFY(form.SetText(QStringLiteral("title_edit"), QStringLiteral("hello")));
        QVERIFY(!form.SetText(QStringLiteral("title_edit"), QStringLiteral("far too long a title"))); // cut at 8
        QVERIFY(form.SetText(QStringLiteral("kind_combo"), QStringLiteral("gift")));
        QVERIFY(!form.SetText(QStringLiteral("kind_combo"), QStringLiteral("fireworks"))); // not an item
        QVERIFY(form.SetChecked(QStringLiteral("loop_check"), true));
        QVERIFY(form.SetValue(QStringLiteral("count_spin"), 7));
        QVERIFY(!form.SetValue(QStringLiteral("count_spin"), 70)); // out of range
        QCOMPARE(dialog.kind->currentText(), QStringLiteral("gift"));
        QVERIFY(dialog.loop->isChecked());
        QCOMPARE(form.Value(QStringLiteral("count_spin")), 10);
        QCOMPARE(form.Text(QStringLiteral("title_edit")), QStringLiteral("far too "));
        QVERIFY(form.VisibleLabels(QStringLiteral("tip_")).isEmpty());
        // Every name used so far exists in the dialog, so nothing is missing yet.
        QVERIFY(form.Missing().isEmpty());

        // Missing lists unknown names once each, in first-use order: start_btn (used twice), then
        // name_edit.
        QVERIFY(!form.Press(QStringLiteral("start_btn")));
        QVERIFY(!form.SetText(QStringLiteral("name_edit"), QStringLiteral("x")));
        QVERIFY(!form.Press(QStringLiteral("start_btn")));
        QCOMPARE(form.Missing(), (QStringList{QStringLiteral("start_btn"), QStringLiteral("name_edit")}));
    }

    // One row confirms with a non-ASCII title. The other leaves the title empty, so ok is refused
    // and close ends the dialog.
    void configureFillsAndConfirms_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("taken") << QStringLiteral("弹幕") << true;
        QTest::newRow("refused, then closed") << QString() << false;
    }
    void configureFillsAndConfirms()
    {
        QFETCH(QString, title);
        QFETCH(bool, confirmed);
        HostScene scene;
        scene.Open(QString());
        SceneItem* item = scene.Add(QStringLiteral("Sample"), false);
        QVERIFY(item);
        QStringList tips;
        // The callback runs while the dialog found by its object name is up. It presses ok first,
        // records the visible tips, and presses close only when ok left the dialog open, which
        // happens in the refused row.
        const DialogAutomation::Outcome outcome =
            DialogAutomation::Configure(scene, item, QStringLiteral("win_sample_setting"), [&](DialogForm& form) {
                form.SetText(QStringLiteral("title_edit"), title);
                form.SetText(QStringLiteral("kind_combo"), QStringLiteral("gift"));
                form.SetChecked(QStringLiteral("loop_check"), true);
                form.SetValue(QStringLiteral("count_spin"), 3);
                form.Press(QStringLiteral("ok_btn"));
                tips = form.VisibleLabels(QStringLiteral("tip_"));
                if (form.Dialog()->isVisible())
                    form.Press(QStringLiteral("close_btn"));
            });
        // The dialog appears in both rows; confirmed follows whether it was accepted.
        QVERIFY(outcome.shown);
        QCOMPARE(outcome.confirmed, confirmed);
        XElement* data = item->GetElement()->GetElement(L"data");
        if (!confirmed) {
            QCOMPARE(tips, QStringList{QStringLiteral("title needed")});
            // After a refusal, "data" may be absent altogether or merely lack "title"; either
            // passes.
            QVERIFY(!data || !data->HasItem(L"title")); // nothing kept from a refused dialog
            return;
        }
        QVERIFY(tips.isEmpty());
        QVERIFY(data);
        QCOMPARE(data->GetQString(L"title"), title);
        QCOMPARE(data->GetQString(L"kind"), QStringLiteral("gift"));
        QCOMPARE(data->GetInt(L"loop"), 1);
        QCOMPARE(data->GetInt(L"count"), 3);
    }

    // An absent widget name is logged together with the dialog's object name, and closing still
    // yields shown but not confirmed.
    void missingNamesAreLogged()
    {
        HostScene scene;
        scene.Open(QString());
        SceneItem* item = scene.Add(QStringLiteral("Sample"), false);
        const DialogAutomation::Outcome outcome =
            DialogAutomation::Configure(scene, item, QStringLiteral("win_sample_setting"), [](DialogForm& form) {
                form.SetText(QStringLiteral("question_edit"), QStringLiteral("x")); // renamed in the plug-in
                form.Press(QStringLiteral("close_btn"));
            });
        QVERIFY(outcome.shown);
        QVERIFY(!outcome.confirmed);
        // On failure, the whole log is printed as the message.
        QVERIFY2(LogText().contains(QStringLiteral("the dialog win_sample_setting has no widget named question_edit")),
                 qPrintable(LogText()));
    }
};

QTEST_MAIN(TestDialogAutomation)
#include "tst_dialogautomation.moc"
