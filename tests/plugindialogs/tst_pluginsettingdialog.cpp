// The frame of the plug-ins' settings dialogs: where the "data" child comes from, the results the
// host's configuration callback reads (0 confirmed, 1 closed), and a body that is painted.
#include "OBSApi.h"
#include "PluginSettingDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(PluginSettingDialog::DataElement)

namespace {

using Mode = PluginSettingDialog::DataElement;

/// A dialog with nothing but the frame and an ok button painted by a rule of its own; its save
/// writes one key into "data".
class FrameDialog : public PluginSettingDialog {
public:
    FrameDialog(XElement* element, Mode mode)
        : PluginSettingDialog(element, QStringLiteral("插件 - 测试"), QSize(300, 200), mode, nullptr,
                              QStringLiteral("#ok_btn { background: #3C96FF; border: none; }"))
    {
        AddOkButton(QStringLiteral("确定"));
    }

    bool saves = true; ///< what Confirm answers
    int confirms = 0;

protected:
    bool Confirm() override
    {
        ++confirms;
        if (saves)
            EnsureData()->SetInt(L"saved", 1);
        return saves;
    }
};

void Press(QDialog& dialog, const char* name)
{
    auto* button = dialog.findChild<QPushButton*>(QLatin1String(name));
    QVERIFY2(button, name);
    button->click();
}

} // namespace

class tst_PluginSettingDialog : public QObject {
    Q_OBJECT

private slots:
    void dataElement_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("atOpen");    // Data() is set once the dialog is built
        QTest::addColumn<int>("afterClose"); // children of the element after the close button
        QTest::newRow("on open: made at once") << Mode::kOnOpen << false << true << 1;
        QTest::newRow("on open: the existing one handed over") << Mode::kOnOpen << true << true << 1;
        QTest::newRow("on save: closing leaves none") << Mode::kOnSave << false << false << 0;
        QTest::newRow("on save: the existing one handed over") << Mode::kOnSave << true << true << 1;
        QTest::newRow("unused: none made") << Mode::kUnused << false << false << 0;
    }

    // The element never gets a second "data" child: a dialog opened on an element the callback
    // already prepared works on that child.
    void dataElement()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, existing);
        QFETCH(bool, atOpen);
        QFETCH(int, afterClose);
        XElement element(L"source");
        XElement* prepared = existing ? element.CreateElement(L"data") : nullptr;
        {
            FrameDialog dialog(&element, mode);
            QCOMPARE(dialog.Data() != nullptr, atOpen);
            if (prepared)
                QCOMPARE(dialog.Data(), prepared);
            QCOMPARE(dialog.Element(), &element);
            dialog.open();
            Press(dialog, "close_btn");
            QCOMPARE(dialog.result(), 1);
        }
        QCOMPARE(int(element.NumElements()), afterClose);
        if (afterClose)
            QCOMPARE(element.GetElementByID(0)->NumItems(), 0u); // closing saved nothing
    }

    void saveMakesDataWhenMissing_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("on open") << Mode::kOnOpen;
        QTest::newRow("on save") << Mode::kOnSave;
    }

    void saveMakesDataWhenMissing()
    {
        QFETCH(Mode, mode);
        XElement element(L"source");
        FrameDialog dialog(&element, mode);
        dialog.open();
        Press(dialog, "ok_btn");
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(element.NumElements(), 1u);
        QCOMPARE(element.GetElement(L"data")->GetInt(L"saved", 0), 1);
    }

    void results_data()
    {
        QTest::addColumn<bool>("saves");
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<int>("confirms");
        QTest::addColumn<int>("result");
        QTest::newRow("close button: 1, nothing saved") << true << QStringList{"close_btn"} << 0 << 1;
        QTest::newRow("ok: saved, 0") << true << QStringList{"ok_btn"} << 1 << 0;
        QTest::newRow("ok refused: stays open, then closed: 1")
            << false << QStringList{"ok_btn", "close_btn"} << 1 << 1;
    }

    // The host's callback reports a confirmed edit only for 0.
    void results()
    {
        QFETCH(bool, saves);
        QFETCH(QStringList, presses);
        QFETCH(int, confirms);
        QFETCH(int, result);
        XElement element(L"source");
        FrameDialog dialog(&element, Mode::kOnSave);
        dialog.saves = saves;
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.open();
        for (int i = 0; i < presses.size(); ++i) {
            QVERIFY2(finished.isEmpty(), "finished before the last press");
            QVERIFY(dialog.isVisible());
            Press(dialog, presses.at(i).toLatin1().constData());
        }
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toInt(), result);
        QCOMPARE(dialog.confirms, confirms);
    }

    // The window is translucent outside what the frame paints: the title bar and a white body
    // must be painted, or the controls would float over whatever lies behind the dialog. The
    // dialog's own rules reach the controls it adds after the frame was built.
    void framePaintsTitleAndBody()
    {
        XElement element(L"source");
        FrameDialog dialog(&element, Mode::kUnused);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("插件 - 测试"));
        QCOMPARE(dialog.size(), QSize(300, 200));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        auto* caption = dialog.findChild<QLabel*>(QStringLiteral("title_label"));
        QVERIFY(caption);
        QCOMPARE(caption->text(), QStringLiteral("插件 - 测试"));
        auto* background = dialog.findChild<QWidget*>(QStringLiteral("background_widget"));
        QVERIFY(background);
        QVERIFY(background->isAncestorOf(dialog.findChild<QPushButton*>(QStringLiteral("close_btn"))));
        QVERIFY(background->isAncestorOf(dialog.findChild<QPushButton*>(QStringLiteral("ok_btn"))));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage shot = dialog.grab().toImage();
        QCOMPARE(QColor(shot.pixel(4, 20)), QColor(0x2F, 0x3A, 0x48)); // title bar, left of the caption
        QCOMPARE(QColor(shot.pixel(10, 100)), QColor(Qt::white));      // body
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("ok_btn"));
        const QPoint okEdge = ok->mapTo(&dialog, QPoint(5, 5));
        QCOMPARE(QColor(shot.pixel(okEdge)), QColor(0x3C, 0x96, 0xFF));
    }
};

QTEST_MAIN(tst_PluginSettingDialog)
#include "tst_pluginsettingdialog.moc"
