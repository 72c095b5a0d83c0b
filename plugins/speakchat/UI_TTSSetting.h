#pragma once

#include "PluginSettingDialog.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSlider;

/// The chat reader's settings dialog (object name "win_tts_setting"): voice, speed, whether to read
/// managers' chat and senders' names, and a test sentence. Confirm saves into the source's "data"
/// and finishes with 0; the close button finishes with 1 without saving.
class UI_TTSSetting : public PluginSettingDialog {
    Q_OBJECT
public:
    /// The sentence the test button speaks.
    static const char kTestSentence[];

    /// `element` is the source's configuration element (its "data" child is created when missing).
    explicit UI_TTSSetting(XElement* element, QWidget* parent = nullptr);
    ~UI_TTSSetting() override;

public slots:
    void HandleTest();

protected:
    /// Writes the four keys.
    bool Confirm() override;

private slots:
    void HandleSliderMoved(int value);
    void HandleSpeedTextEdited(const QString& text);

private:
    void BuildLayout();

    QComboBox* sounder_combo_ = nullptr;
    QSlider* speed_slider_ = nullptr;
    QComboBox* speed_num_combo_ = nullptr;
    QCheckBox* read_manager_msg_check_ = nullptr;
    QCheckBox* read_sender_check_ = nullptr;
    QPushButton* test_btn_ = nullptr;
};
