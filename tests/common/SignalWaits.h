#pragma once

// Waiting in tests on what the code under test signals, never on the clock: a spy's count, and
// modal windows answered the moment they are shown.

#include <QObject>
#include <QPointer>
#include <QSignalSpy>
#include <QString>

#include <functional>

class QThread;
class QWidget;

class QDialog;

namespace VelmarTest {

/// Waits until `spy` has recorded at least `count` signals or `timeoutMs` passed; true when reached.
bool WaitForCount(QSignalSpy& spy, int count, int timeoutMs = 10000);

/// Runs the event loop until `thread` has finished (its finished signal, delivered to this thread
/// after everything it queued before) or `timeoutMs` passed; true when it finished.
bool WaitForThread(QThread& thread, int timeoutMs = 30000);

/// Answers windows as they are shown: once a top-level widget named `objectName` (any modal window
/// when empty) is shown, `action` runs on it from the event loop — inside the window's own exec() when
/// it is modal. Once: it runs at most once, and if nothing of that name was shown within
/// `timeoutMs`, the modal widget still up (if any) is closed so that the test fails instead of
/// hanging. EveryTime: it runs for every such window while the answerer lives (no time limit).
/// Destroying the answerer withdraws it.
class WindowAnswerer : public QObject {
public:
    enum Times { Once, EveryTime };

    WindowAnswerer(const QString& objectName, std::function<void(QWidget*)> action, int timeoutMs = 5000,
                   Times times = Once);
    ~WindowAnswerer() override;

    /// True once the action ran.
    bool Answered() const { return answered_ > 0; }
    /// How many windows were answered.
    int AnswerCount() const { return answered_; }
    /// For an answerer made with new and left alone (Once): it deletes itself after answering or
    /// giving up, and with the application at the latest.
    void DeleteWhenDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Answer(QWidget* window);
    void GiveUp();

    QString object_name_;
    std::function<void(QWidget*)> action_;
    Times times_;
    int answered_ = 0;
    bool pending_ = false;
    bool expired_ = false;
    bool delete_when_done_ = false;
};

/// Answers the next shown dialog named `objectName` once, within 5 s: runs `answer`, then presses
/// the dialog's "close_btn" if it is still open. A dialog never shown leaves the test's own checks
/// to fail. CancelPendingAnswers() drops the answers not given yet (call it in cleanup()).
void AnswerDialog(const QString& objectName, std::function<void(QDialog*)> answer);
void CancelPendingAnswers();

} // namespace VelmarTest
