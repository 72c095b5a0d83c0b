#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QMessageBox;
class QWidget;

/// Stands between OBS's main window and its close:
/// - While a show is on, closing OBS ends the show first, as "停播" does, so the platform hears
///   that it ended (OBS's own exit comes too late for a platform call). The streamer is asked
///   first unless Show::askFirst says no: a window-modal question opened with open(), so no event
///   loop of ours runs inside the close (or inside whatever dialog or wait OBS's close came from).
///   OBS then closes once the show has ended and OBS's stream has stopped (Show::settled), or after
///   kEndShowLimitMs whatever the platform did.
/// - Inside a blocking platform wait of a plug-in (its own dialogs still make blocking calls, the
///   room manager's block list for one: the wait spins a nested event loop, and OBS closing from
///   there, on the person's click or on SIGINT, would tear down the windows that loop still draws),
///   the close is ignored and asked for again once the outermost wait has returned.
class ObsCloseGuard : public QObject {
    Q_OBJECT
public:
    struct Show {
        std::function<bool()> on;       ///< a show is on
        std::function<void()> end;      ///< ends it as "停播" does
        std::function<bool()> settled;  ///< ended on the platform and in OBS; unset: !on()
        std::function<bool()> askFirst; ///< the streamer is asked before the show ends; unset: yes
    };

    /// Watches `window` (OBS's main window); owned by it.
    explicit ObsCloseGuard(QWidget* window, Show show = Show());

    static constexpr int kEndShowLimitMs = 20000;
    static constexpr int kCheckEveryMs = 100;
    /// The question's object name (tests find it by that).
    static constexpr const char* kQuestionName = "velmar_exit_question";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Ask();
    void HandleAnswer(bool leave);
    void EndShowThenClose();
    void CheckShowEnded();
    void CloseNow();

    QPointer<QWidget> window_;
    Show show_;
    bool close_pending_ = false;     ///< asked for again once the plug-in's wait has returned
    bool ending_show_ = false;       ///< the show is ending; the window closes after it
    bool pass_show_ = false;         ///< the close that follows the show's end goes through
    QPointer<QMessageBox> question_; ///< the streamer is being asked
    QTimer check_;
    QElapsedTimer ending_since_;
};
