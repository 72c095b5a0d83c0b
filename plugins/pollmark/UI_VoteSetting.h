#pragma once

#include "PluginSettingDialog.h"

#include <QTimer>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

/// The vote's settings dialog (object name "win_vote_setting"): a question and up to four answers,
/// validated and saved into the source's "data", then the vote is started; while a vote runs it
/// shows the live result instead of the inputs. Finishes with 0 after starting a vote, 1 when closed.
class UI_VoteSetting : public PluginSettingDialog {
    Q_OBJECT
public:
    /// `element` is the source's configuration element (its "data" child is created when missing).
    explicit UI_VoteSetting(XElement* element, QWidget* parent = nullptr);
    ~UI_VoteSetting() override;

public slots:
    void HandleStateChange(bool is_start);
    void HandleInfoChange();

private slots:
    void HandleTextChanged();
    void HandleTimer();

protected:
    /// ok_btn: stops a running vote (the dialog stays open), or checks the inputs, saves them and
    /// starts the vote.
    bool Confirm() override;

private:
    void BuildLayout();
    void Save();
    void ApplyEnablingRule();
    void UpdateTimeLabel();

    QTimer timer_;

    QWidget* input_widget_ = nullptr;
    QWidget* result_widget_ = nullptr;
    QLineEdit* title_edit_ = nullptr;
    QLineEdit* stand_edits_[4] = {};
    QLabel* tip_title_ = nullptr;
    QLabel* tip_stand_[3] = {};
    QLabel* stand_labels_[4] = {};
    QProgressBar* procs_[4] = {};
    QLabel* proc_texts_[4] = {};
    QLabel* time_label_ = nullptr;
    QLabel* vote_end_label_ = nullptr;
    QPushButton* ok_btn_ = nullptr;
};
