#pragma once

#include "QFramelessDialog.h"

#include <QString>

class Patcher;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

/// The updater's window ("pather_win", 780 x 318): progress of the current phase, a status text
/// with cycling dots, and the stop question. It owns the worker, which it starts at construction.
/// Finishes with 0 after the update's result (success or failure) and 1 after a confirmed stop.
class PatcherUI : public QFramelessDialog {
    Q_OBJECT
public:
    explicit PatcherUI(QWidget* parent = nullptr);
    /// Stops using the worker and lets it end at its next safe point (see Patcher).
    ~PatcherUI() override;

    /// Esc and the window's close ask the stop question too.
    void reject() override;

private:
    void BuildLayout();
    void OnPatchProgress(int value, QString text);
    void OnPatchResult(bool ok);
    void OnPatchSource(QString version, QString signer);
    void OnPatchRefused(QString why);
    void OnStopRequested();
    void OnDotTimer();
    void ShowStatusNow();
    /// Starts local_path + main_exe_name with `argument`; on failure offers the desktop handler.
    void StartMainProgram(const QString& argument, const QString& fail_text);

    QWidget* background_widget_ = nullptr;
    QProgressBar* proc_progress_ = nullptr;
    QLabel* info_label_ = nullptr;
    QLabel* title_label_ = nullptr;
    QPushButton* close_btn_ = nullptr;
    QLabel* proc_label_ = nullptr;
    QWidget* widget_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
    QLabel* source_label_ = nullptr; ///< which version from whom, or what was refused and why

    QString status_text_;
    QTimer* dot_timer_ = nullptr;
    int dot_count_ = 0;
    Patcher* patcher_ = nullptr; ///< owned
    bool ended_ = false;         ///< a result or a stop has finished the dialog
};
