// The chat reader's settings dialog through the configuration callback, as the host opens it: its
// controls and texts, the keys it reads and saves, and the test button spoken for real (the WAV is
// kept as test output).
#include "PrivateServer.h"
#include "SpeakchatTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

using namespace SpeakchatTest;

namespace {

// The sentence the test button must queue, compared with the argument of SentenceQueued.
const QString kTestSentence = QStringLiteral("试听Velmar主播工具语音弹幕效果，这样的语速可以么");

template <class T>
T* Child(QDialog* dialog, const char* name)
{
    // Finds a control by object name anywhere under the dialog; null if no child has that name and
    // type.
    return dialog->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

class TestTTSSettingDialog : public QObject {
    Q_OBJECT
private:
    VelmarTest::PrivatePulseAudio pulse_;
    // Set once by initTestCase and shared by every test; cleanupTestCase unloads it.
    Plugin* plugin_ = nullptr;

private slots:
    void initTestCase()
    {
        InitEnvironment();
        QVERIFY2(pulse_.IsRunning(), qPrintable(pulse_.Error()));
        pulse_.ExportToEnvironment(); // before anything opens a sound device
        QString error;
        plugin_ = LoadSpeakchat(&error);
        QVERIFY2(plugin_, qPrintable(error));
    }

    void cleanupTestCase() { plugin_->Unload(); }

    void controlsAndTexts()
    {
        // A fresh element with no saved keys, so the dialog shows its defaults.
        XElement element(L"speakchat");
        // Set inside the callback, so the test can tell that the dialog opened and the checks ran;
        // a failing check inside returns only from the lambda.
        bool checked = false;
        AnswerDialog([&](QDialog* d) {
            checked = true;
            QCOMPARE(d->objectName(), QStringLiteral("win_tts_setting"));
            QCOMPARE(d->windowTitle(), QStringLiteral("插件 - 语音弹幕"));
            QCOMPARE(d->size(), QSize(514, 360));
            // A fixed size: the minimum and the maximum are equal.
            QCOMPARE(d->minimumSize(), d->maximumSize());
            auto* sounder = Child<QComboBox>(d, "sounder_combo");
            QVERIFY(sounder);
            // Fifteen voices, of which four positions are checked by their text.
            QCOMPARE(sounder->count(), 15);
            QCOMPARE(sounder->itemText(0), QStringLiteral("小燕 - 普通话 - 青年女声"));
            QCOMPARE(sounder->itemText(4), QStringLiteral("唐老鸭 - 普通话 - 卡通"));
            QCOMPARE(sounder->itemText(8), QStringLiteral("晓琳 - 台湾普通话 - 青年女声"));
            QCOMPARE(sounder->itemText(14), QStringLiteral("大龙 - 粤语 - 青年男声"));
            QCOMPARE(sounder->maxVisibleItems(), 5);
            auto* slider = Child<QSlider>(d, "speed_slider");
            QVERIFY(slider);
            QCOMPARE(slider->orientation(), Qt::Horizontal);
            QCOMPARE(slider->minimum(), 0);
            QCOMPARE(slider->maximum(), 100);
            // The slider starts at 60, the same value the speed box shows below.
            QCOMPARE(slider->value(), 60);
            auto* speed = Child<QComboBox>(d, "speed_num_combo");
            QVERIFY(speed && speed->isEditable());
            QStringList items;
            for (int i = 0; i < speed->count(); ++i)
                items << speed->itemText(i);
            // The listed speeds run highest first; the box is editable, so other numbers can be
            // typed.
            QCOMPARE(items, QStringList({"100", "80", "60", "40", "20"}));
            QCOMPARE(speed->maxVisibleItems(), 3);
            QCOMPARE(speed->currentText(), QStringLiteral("60"));
            QCOMPARE(Child<QCheckBox>(d, "read_manager_msg_check")->text(), QStringLiteral("读房管的弹幕"));
            QCOMPARE(Child<QCheckBox>(d, "read_sender_check")->text(), QStringLiteral("读发言人的昵称"));
            QCOMPARE(Child<QPushButton>(d, "test_btn")->text(), QStringLiteral("试听"));
            QCOMPARE(Child<QPushButton>(d, "ok_btn")->text(), QStringLiteral("确认"));
            QStringList labels;
            for (QLabel* label : d->findChildren<QLabel*>())
                labels << label->text();
            QVERIFY(labels.contains(QStringLiteral("发音人")));
            QVERIFY(labels.contains(QStringLiteral("语速")));
            QVERIFY(labels.contains(QStringLiteral("%")));
            // Defaults without saved keys.
            QCOMPARE(sounder->currentIndex(), 0);
            QVERIFY(Child<QCheckBox>(d, "read_manager_msg_check")->isChecked());
            QVERIFY(Child<QCheckBox>(d, "read_sender_check")->isChecked());
        });
        // Nothing was confirmed, so Configure returns false.
        QVERIFY(!plugin_->Configure(&element, true));
        QVERIFY(checked);
    }

    void sliderAndSpeedTextFollowEachOther_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("slider");
        QTest::newRow("a listed value") << QStringLiteral("80") << 80;
        // Typed text moves the slider even when it is not one of the listed values.
        QTest::newRow("any number") << QStringLiteral("37") << 37;
        // 250 is held at the slider's maximum of 100.
        QTest::newRow("above the range") << QStringLiteral("250") << 100;
        // Text that is not a number leaves the slider at its default of 60.
        QTest::newRow("not a number") << QStringLiteral("fast") << 60;
    }
    void sliderAndSpeedTextFollowEachOther()
    {
        QFETCH(QString, typed);
        QFETCH(int, slider);
        XElement element(L"speakchat");
        AnswerDialog([&](QDialog* d) {
            auto* s = Child<QSlider>(d, "speed_slider");
            auto* combo = Child<QComboBox>(d, "speed_num_combo");
            // Cleared first, so the typed keys replace the "60" instead of adding to it.
            combo->lineEdit()->clear();
            QTest::keyClicks(combo->lineEdit(), typed);
            QCOMPARE(s->value(), slider);
            // The other direction: moving the slider rewrites the box's text.
            s->setValue(25);
            QCOMPARE(combo->currentText(), QStringLiteral("25"));
        });
        // Only the checks inside the callback matter here; the result is not compared.
        plugin_->Configure(&element, false);
    }

    void confirmSavesTheKeysAndCloseDoesNot()
    {
        XElement element(L"speakchat");
        AnswerDialog([](QDialog* d) {
            // Index 13 and speed 35 are neither defaults nor listed values, so the saved keys can
            // only come from these changes.
            Child<QComboBox>(d, "sounder_combo")->setCurrentIndex(13);
            Child<QSlider>(d, "speed_slider")->setValue(35);
            Child<QCheckBox>(d, "read_manager_msg_check")->setChecked(false);
            Child<QCheckBox>(d, "read_sender_check")->setChecked(false);
            Child<QPushButton>(d, "ok_btn")->click();
        });
        QVERIFY(plugin_->Configure(&element, true));
        // The keys are kept in a child element named data.
        XElement* data = element.GetElement(L"data");
        // The fallback of -1 tells a missing key apart from a saved 0.
        QCOMPARE(data->GetInt(L"tts_sounder", -1), 13);
        QCOMPARE(data->GetInt(L"tts_speed", -1), 35);
        // An unchecked box is saved as 0.
        QCOMPARE(data->GetInt(L"read_manager_msg", -1), 0);
        QCOMPARE(data->GetInt(L"read_sender_name", -1), 0);

        // Reopened: the saved keys are shown; changes closed away are not saved.
        AnswerDialog([](QDialog* d) {
            QCOMPARE(Child<QComboBox>(d, "sounder_combo")->currentIndex(), 13);
            QCOMPARE(Child<QSlider>(d, "speed_slider")->value(), 35);
            QCOMPARE(Child<QComboBox>(d, "speed_num_combo")->currentText(), QStringLiteral("35"));
            QVERIFY(!Child<QCheckBox>(d, "read_manager_msg_check")->isChecked());
            QVERIFY(!Child<QCheckBox>(d, "read_sender_check")->isChecked());
            Child<QSlider>(d, "speed_slider")->setValue(90);
            // Closing instead of confirming: Configure returns false, and the saved speed stays 35
            // although the slider was moved to 90.
            Child<QPushButton>(d, "close_btn")->click();
        });
        QVERIFY(!plugin_->Configure(&element, false));
        QCOMPARE(data->GetInt(L"tts_speed", -1), 35);
    }

    void testButtonSpeaksTheSampleSentence()
    {
        QObject* monitor = Monitor(plugin_);
        // The spies listen to the plugin's monitor object through string signal signatures.
        QSignalSpy queued(monitor, SIGNAL(SentenceQueued(QString)));
        QSignalSpy synthesised(monitor, SIGNAL(SentenceSynthesised(QString, QString, qint64)));
        QSignalSpy played(monitor, SIGNAL(PlaybackStarted(QString, double)));
        WavCatcher catcher(monitor, OutputDir());
        XElement element(L"speakchat");
        AnswerDialog([](QDialog* d) {
            Child<QSlider>(d, "speed_slider")->setValue(50);
            Child<QPushButton>(d, "test_btn")->click();
        });
        plugin_->Configure(&element, false);
        // Counted without any wait, so the sentence must already be queued when Configure returns.
        QCOMPARE(queued.count(), 1);
        QCOMPARE(queued.first().at(0).toString(), kTestSentence);
        // Waits up to 10 s for the catcher to keep the synthesised WAV.
        QTRY_COMPARE_WITH_TIMEOUT(catcher.kept.size(), 1, 10000);
        QCOMPARE(synthesised.count(), 1);
        const QString kept = OutputDir() + QStringLiteral("/speakchat_test_sentence.wav");
        // Removed first, because QFile::rename does not replace an existing file.
        QFile::remove(kept);
        QVERIFY(QFile::rename(catcher.kept.first(), kept));
        const Wav wav = ReadWav(kept);
        QVERIFY(wav.ok);
        // A plain header: the RIFF length counts the 36 header bytes after it plus the data.
        QCOMPARE(wav.riffLength, wav.dataLength + 36);
        // 22 spoken characters and a pause at the comma, at the middle speed: about 3 to 10 s,
        // most of it voiced, none of it clipped flat.
        qInfo("test sentence: %s, %.2f s, RMS %.0f, voiced %.0f%%", qPrintable(kept), wav.Seconds(), wav.Rms(),
              wav.VoicedShare() * 100);
        QVERIFY2(wav.Seconds() > 3.0 && wav.Seconds() < 10.0, qPrintable(QString::number(wav.Seconds())));
        // The upper bound stands for "none of it clipped flat" above, the lower for speech loud
        // enough to hear.
        QVERIFY2(wav.Rms() > 1500.0 && wav.Rms() < 20000.0, qPrintable(QString::number(wav.Rms())));
        QVERIFY2(wav.VoicedShare() > 0.5, qPrintable(QString::number(wav.VoicedShare())));
        // Playback may start after the file is kept, so it gets a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(played.count(), 1, 10000);
    }
};

QTEST_MAIN(TestTTSSettingDialog)
#include "tst_ttssettingdialog.moc"
