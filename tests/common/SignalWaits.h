#pragma once

// Waiting in tests on what the code under test signals, never on the clock: a spy's count, and
// modal windows answered the moment they are shown.

#include <QObject>
#include <QPointer>
#include <QSignalSpy>
#include <QString>

#include <functional>

class QWidget;

namespace VelmarTest {

/// Waits until `spy` has recorded at least `count` signals or `timeoutMs` passed; true when reached.
bool WaitForCount(QSignalSpy& spy, int count, int timeoutMs = 10000);

/// Answers a window that is about to be shown: once a top-level widget named `objectName` (any
/// name when empty) is shown, `action` runs on it from the event loop — inside the window's own
/// exec() when it is modal. It runs at most once. If nothing of that name was shown within
/// `timeoutMs`, the modal widget still up (if any) is closed so that the test fails instead of
/// hanging. Destroying the answerer withdraws it.
class WindowAnswerer : public QObject {
public:
    WindowAnswerer(const QString& objectName, std::function<void(QWidget*)> action, int timeoutMs = 5000);
    ~WindowAnswerer() override;

    /// True once the action ran.
    bool Answered() const { return answered_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Answer(QWidget* window);
    void GiveUp();

    QString objectName_;
    std::function<void(QWidget*)> action_;
    bool answered_ = false;
    bool pending_ = false;
    bool expired_ = false;
};

} // namespace VelmarTest
