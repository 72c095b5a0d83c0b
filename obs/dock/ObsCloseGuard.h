#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QWidget;

/// Stands between OBS's main window and its close:
/// - Inside one of the kit's blocking platform waits (a platform call spins a nested event loop;
///   OBS closing from there, on the person's click or on SIGINT, would tear down the windows that
///   loop is still drawing), the close is ignored and asked for again once the outermost wait has
///   returned, a few seconds at most.
/// - While a show is on, closing OBS ends the show first, as "停播" does, so the platform hears
///   that it ended (OBS's own exit comes too late to make a platform call). The streamer is asked
///   first (Show::confirm); OBS then closes once the show has ended and OBS's stream has stopped
///   (Show::settled), or after kEndShowLimitMs whatever the platform did.
class ObsCloseGuard : public QObject {
    Q_OBJECT
public:
    struct Show {
        std::function<bool()> on;      ///< a show is on
        std::function<void()> end;     ///< ends it as "停播" does
        std::function<bool()> settled; ///< ended on the platform and in OBS; unset: !on()
        std::function<bool()> confirm; ///< asks the streamer; false keeps OBS open; unset: yes
    };

    /// Watches `window` (OBS's main window); owned by it.
    explicit ObsCloseGuard(QWidget* window, Show show = Show());

    static constexpr int kEndShowLimitMs = 20000;
    static constexpr int kCheckEveryMs = 100;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CheckShowEnded();
    void CloseNow();

    QPointer<QWidget> window_;
    Show show_;
    bool close_pending_ = false; ///< asked for again once the platform wait has returned
    bool ending_show_ = false;   ///< the show is ending; the window closes after it
    bool pass_show_ = false;     ///< the close that follows the show's end goes through
    bool asking_ = false;        ///< the streamer is being asked
    QTimer check_;
    QElapsedTimer ending_since_;
};
