// The gift-thanks settings dialog, opened through the plug-in's configuration callback and answered by
// the test: its controls and texts, what opening loads, what saving writes (keys and measured size),
// and a screenshot of it.
#include "OverlayTestSupport.h"

#include "ColorLabel.h"
#include "TextMeasure.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QtTest>

using namespace OverlayTest;

namespace {

// Looks up a child of the dialog by object name and type; findChild returns null when no child
// matches both.
template <class T>
T* Child(QDialog* d, const char* name)
{
    return d->findChild<T*>(QLatin1String(name));
}

// Returns the first name in the list whose radio button exists and is checked, or an empty string
// when none is, so the checked choice of a group can be compared by name.
QString CheckedRadio(QDialog* d, const QStringList& names)
{
    for (const QString& name : names) {
        if (auto* r = d->findChild<QRadioButton*>(name); r && r->isChecked())
            return name;
    }
    return QString();
}

// Object names of the show-time and scroll-speed groups, ordered from the shortest time and the
// slowest speed.
const QStringList kTimeRadios = {"show_time_short", "show_time_mid", "show_time_long"};
const QStringList kSpeedRadios = {"text_roll_speed_no", "text_roll_speed_low", "text_roll_speed_mid", "text_roll_speed_fast"};

} // namespace

class TestThankeryDialog : public QObject {
    Q_OBJECT
private:
    // Loaded once in initTestCase and shared by every slot.
    Plugin* plugin_ = nullptr;

    // Queues the answer for the next dialog named win_gift_answer, then runs the plug-in's
    // configuration callback on the element. The answer acts on the open dialog. The tests expect
    // false when the dialog closes without OK, and true after OK saves.
    bool Configure(XElement* element, std::function<void(QDialog*)> answer)
    {
        AnswerDialog(QStringLiteral("win_gift_answer"), std::move(answer));
        return plugin_->Configure(element, false);
    }

private slots:
    void initTestCase()
    {
        InitEnvironment();
        QString error;
        plugin_ = Plugin::Load(QStringLiteral("Thankery"), QStringLiteral("ThankeryPlugin"), &error);
        QVERIFY2(plugin_, qPrintable(error));
    }

    // Opens the dialog on an element with no data child, so every control should show its default.
    void controlsAndTexts()
    {
        XElement element(L"thanks");
        bool seen = false;
        QVERIFY(!Configure(&element, [&](QDialog* d) {
            seen = true;
            QCOMPARE(d->windowTitle(), QStringLiteral("插件 - 礼物答谢"));
            QCOMPARE(d->size(), QSize(514, 521));
            auto* edit = Child<QTextEdit>(d, "textEdit");
            QCOMPARE(edit->toPlainText(), QStringLiteral("谢谢#用户昵称#送的#数量#个#礼物名称#"));
            QCOMPARE(edit->placeholderText(), QStringLiteral("格式：谢谢#用户昵称#送的#数量#个#礼物名称#"));
            // The fixed words grey, the placeholders in the default colour.
            QTextCursor cursor(edit->document());
            // Position 1 lies inside the leading fixed word 谢谢, which is painted grey.
            cursor.setPosition(1);
            QCOMPARE(cursor.charFormat().foreground().color(), QColor(0x9a, 0x9b, 0xac));
            cursor.setPosition(4); // inside "#用户昵称#"
            QVERIFY(cursor.charFormat().foreground().color() != QColor(0x9a, 0x9b, 0xac));
            QCOMPARE(Child<QSpinBox>(d, "max_count_spin")->minimum(), 1);
            QCOMPARE(Child<QSpinBox>(d, "max_count_spin")->maximum(), 10);
            QCOMPARE(Child<QSpinBox>(d, "font_size_spin")->minimum(), 12);
            QCOMPARE(Child<QSpinBox>(d, "font_size_spin")->maximum(), 72);
            QCOMPARE(Child<QRadioButton>(d, "show_time_short")->text(), QStringLiteral("短"));
            QCOMPARE(Child<QRadioButton>(d, "show_time_long")->text(), QStringLiteral("长"));
            QCOMPARE(Child<QRadioButton>(d, "text_roll_speed_fast")->text(), QStringLiteral("快"));
            QCOMPARE(Child<QCheckBox>(d, "vertical_check")->text(), QStringLiteral("垂直显示"));
            auto* combo = Child<QComboBox>(d, "alpha_text_combo");
            QVERIFY(combo->isEditable());
            // Five opacity presets, the last reading 20, with three visible at a time when the
            // list drops down.
            QCOMPARE(combo->count(), 5);
            QCOMPARE(combo->itemText(4), QStringLiteral("20"));
            QCOMPARE(combo->maxVisibleItems(), 3);
            QVERIFY(Child<QPushButton>(d, "ok_btn")->isDefault());
            QCOMPARE(Child<QPushButton>(d, "ok_btn")->text(), QStringLiteral("确定"));
            // Defaults without saved settings.
            QCOMPARE(Child<QSpinBox>(d, "max_count_spin")->value(), 3);
            QCOMPARE(Child<QSpinBox>(d, "font_size_spin")->value(), 36);
            QCOMPARE(CheckedRadio(d, kTimeRadios), QStringLiteral("show_time_mid"));
            QCOMPARE(CheckedRadio(d, kSpeedRadios), QStringLiteral("text_roll_speed_no"));
            QCOMPARE(Child<ColorLabel>(d, "color_label")->getColor(), QColor(0xDE, 0xDE, 0x00));
            QCOMPARE(Child<QSlider>(d, "alpha_text_slider")->value(), 100);
        }));
        QVERIFY(seen);
        // Closing without OK leaves no data child: opening alone writes nothing.
        QVERIFY(!element.GetElement(L"data")); // closed: nothing written
    }

    // Each row sits just on one side of a bound. Show time up to 5000 picks short, up to 10000
    // mid, and above that long. Speed 0 picks none, 1 to 10 low, 11 to 20 mid, and above 20 fast.
    void loadingPicksTheRadios_data()
    {
        QTest::addColumn<int>("showTime");
        QTest::addColumn<QString>("timeRadio");
        QTest::addColumn<int>("speed");
        QTest::addColumn<QString>("speedRadio");
        QTest::newRow("4000 / 0") << 4000 << "show_time_short" << 0 << "text_roll_speed_no";
        QTest::newRow("5000 / 1") << 5000 << "show_time_short" << 1 << "text_roll_speed_low";
        QTest::newRow("5001 / 10") << 5001 << "show_time_mid" << 10 << "text_roll_speed_low";
        QTest::newRow("10000 / 11") << 10000 << "show_time_mid" << 11 << "text_roll_speed_mid";
        QTest::newRow("10001 / 20") << 10001 << "show_time_long" << 20 << "text_roll_speed_mid";
        QTest::newRow("15000 / 21") << 15000 << "show_time_long" << 21 << "text_roll_speed_fast";
    }
    void loadingPicksTheRadios()
    {
        QFETCH(int, showTime);
        QFETCH(QString, timeRadio);
        QFETCH(int, speed);
        QFETCH(QString, speedRadio);
        XElement element(L"thanks");
        XElement* data = element.CreateElement(L"data");
        data->SetInt(L"thankery_showtime", showTime);
        data->SetInt(L"thankery_scrollSpeed", speed);
        QString gotTime, gotSpeed;
        // The result is not checked here, because the answer closes the dialog without OK.
        Configure(&element, [&](QDialog* d) {
            gotTime = CheckedRadio(d, kTimeRadios);
            gotSpeed = CheckedRadio(d, kSpeedRadios);
        });
        QCOMPARE(gotTime, timeRadio);
        QCOMPARE(gotSpeed, speedRadio);
    }

    // The combo and the slider are linked both ways: typing 60 into the combo moves the slider to
    // 60, and setting the slider to 35 writes 35 into the combo.
    void opacityComboAndSliderFollowEachOther()
    {
        XElement element(L"thanks");
        int fromCombo = -1;
        QString fromSlider;
        Configure(&element, [&](QDialog* d) {
            Child<QComboBox>(d, "alpha_text_combo")->setEditText(QStringLiteral("60"));
            fromCombo = Child<QSlider>(d, "alpha_text_slider")->value();
            Child<QSlider>(d, "alpha_text_slider")->setValue(35);
            fromSlider = Child<QComboBox>(d, "alpha_text_combo")->currentText();
        });
        QCOMPARE(fromCombo, 60);
        QCOMPARE(fromSlider, QStringLiteral("35"));
    }

    void savingWritesTheKeysAndTheMeasuredSize_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::newRow("horizontal") << false;
        QTest::newRow("vertical") << true;
    }
    // Runs once horizontal and once vertical. The screenshot and the swatch position are taken
    // only in the horizontal row, and before OK closes the dialog.
    void savingWritesTheKeysAndTheMeasuredSize()
    {
        QFETCH(bool, vertical);
        XElement element(L"thanks");
        QString family;
        QImage shot;
        QRect swatch;
        QVERIFY(Configure(&element, [&](QDialog* d) {
            Child<QSpinBox>(d, "max_count_spin")->setValue(4);
            Child<QRadioButton>(d, "show_time_long")->setChecked(true);
            Child<QSpinBox>(d, "font_size_spin")->setValue(48);
            Child<QRadioButton>(d, "text_roll_speed_mid")->setChecked(true);
            Child<QSlider>(d, "alpha_text_slider")->setValue(80);
            Child<QCheckBox>(d, "bold_check")->setChecked(true);
            Child<QCheckBox>(d, "vertical_check")->setChecked(vertical);
            Child<ColorLabel>(d, "color_label")->SetColor(QColor(0x12, 0xB7, 0xF5));
            Child<QTextEdit>(d, "textEdit")->setPlainText(QStringLiteral("感谢#用户昵称#的#礼物名称#"));
            // The face the font combo shows is read before saving, because the saved thankery_font
            // and the reference measure below must both use it.
            family = Child<QComboBox>(d, "font_combo")->currentText();
            if (!vertical) {
                shot = d->grab().toImage();
                swatch = Child<ColorLabel>(d, "color_label")->geometry();
                // geometry() is relative to the parent widget, so its top left is remapped into
                // dialog coordinates to match the grabbed image.
                swatch.moveTopLeft(Child<ColorLabel>(d, "color_label")->mapTo(d, QPoint(0, 0)));
            }
            Child<QPushButton>(d, "ok_btn")->click();
        }));
        XElement* data = element.GetElement(L"data");
        QVERIFY(data);
        QCOMPARE(data->GetInt(L"thankery_MaxShowCount"), 4);
        // Long show time saves 15000 and mid speed saves 20, values that loadingPicksTheRadios
        // maps back to the same radios.
        QCOMPARE(data->GetInt(L"thankery_showtime"), 15000);
        QCOMPARE(data->GetInt(L"thankery_fontsize"), 48);
        QCOMPARE(data->GetInt(L"thankery_scrollSpeed"), 20);
        QCOMPARE(data->GetInt(L"thankery_textOpacity"), 80);
        QCOMPARE(data->GetInt(L"thankery_bold"), 1);
        QCOMPARE(data->GetInt(L"thankery_italic"), 0);
        QCOMPARE(data->GetInt(L"thankery_vertical"), vertical ? 1 : 0);
        QCOMPARE(data->GetHex(L"thankery_color"), DWORD(0xFF12B7F5)); // QColor::rgb(): alpha included
        QCOMPARE(data->GetQString(L"thankery_curr_style"), QStringLiteral("感谢#用户昵称#的#礼物名称#"));
        QCOMPARE(data->GetQString(L"thankery_font"), family);

        // The size of four lines of the typed template in the chosen font.
        TextMeasureFont font;
        // Rebuilds the font the dialog chose, so the saved base size can be checked against
        // MeasureTextRaw directly.
        font.family = family;
        font.pixelSize = 48;
        font.bold = true;
        font.vertical = vertical;
        QSizeF one;
        QVERIFY(MeasureTextRaw(QStringLiteral("感谢#用户昵称#的#礼物名称#"), font, &one));
        const float cx = data->GetFloat(L"thankery_baseSizeCX");
        const float cy = data->GetFloat(L"thankery_baseSizeCY");
        if (!vertical) {
            QCOMPARE(cx, float(one.width()));
            // Horizontal: the width of one line, and the height of four lines each at least 48 px.
            // A raw height of 64 gives cy 256; a raw height of 40 is raised to 48 and gives 192.
            QCOMPARE(cy, float(qMax(one.height(), 48.0) * 4));
        } else {
            // Vertical: four columns each at least 48 px wide, and the height of the raw column.
            QCOMPARE(cx, float(qMax(one.width(), 48.0) * 4));
            QCOMPARE(cy, float(one.height()));
            QVERIFY(cy > cx); // a column of 16 characters
        }
        // The same size is also written as the element's own cx and cy.
        QCOMPARE(element.GetFloat(L"cx"), cx);
        QCOMPARE(element.GetFloat(L"cy"), cy);

        if (!vertical) {
            QVERIFY(shot.save(OutputDir() + QStringLiteral("/thankery_dialog.png")));
            // The grab is in device pixels, so the 514 x 521 dialog is scaled by its device pixel
            // ratio.
            QCOMPARE(shot.size(), QSize(514, 521) * shot.devicePixelRatio());
            // The swatch shows the chosen colour.
            QCOMPARE(QColor(shot.pixel(swatch.center())), QColor(0x12, 0xB7, 0xF5));
        }
    }

    // Saves 7 lines and italic through OK, then reopens the same element and reads the controls
    // back.
    void reopeningShowsWhatWasSaved()
    {
        XElement element(L"thanks");
        Configure(&element, [](QDialog* d) {
            Child<QSpinBox>(d, "max_count_spin")->setValue(7);
            Child<QCheckBox>(d, "italic_check")->setChecked(true);
            Child<QPushButton>(d, "ok_btn")->click();
        });
        int count = 0;
        bool italic = false;
        QString style;
        Configure(&element, [&](QDialog* d) {
            count = Child<QSpinBox>(d, "max_count_spin")->value();
            italic = Child<QCheckBox>(d, "italic_check")->isChecked();
            style = Child<QTextEdit>(d, "textEdit")->toPlainText();
        });
        QCOMPARE(count, 7);
        QVERIFY(italic);
        QCOMPARE(style, QStringLiteral("谢谢#用户昵称#送的#数量#个#礼物名称#")); // always the built-in template
    }
};

QTEST_MAIN(TestThankeryDialog)
#include "tst_thankerydialog.moc"
