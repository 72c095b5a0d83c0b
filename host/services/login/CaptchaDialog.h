#pragma once

#include "VelmarFrameDialog.h"

#include <QPointer>

class GeeTestPage;
class QLabel;
struct CaptchaModuleApi;

/// The captcha page of a sign-in in a window of its own: a fresh challenge from the platform, the
/// vendor's page in a web view, and its outcome as signals. The window closes itself once the page
/// gave a result, failed or was closed by the person (the page deletes itself then).
///
/// The page is Qt WebEngine's and comes from the captcha module (CaptchaModuleLoader), loaded with the
/// first window: a process that never shows a captcha never loads Qt WebEngine. Without the module
/// the window has no page and Start() returns false.
///
/// The challenge is fetched without waiting, the page being the call's context: a window closed
/// (✕, Esc) or destroyed while the platform still works on it withdraws the call. Each shown window
/// ends with exactly one of Solved, Refused, Closed or Unavailable, unless it is destroyed without
/// being closed (its owner then knows).
class CaptchaDialog : public VelmarFrameDialog {
    Q_OBJECT
public:
    explicit CaptchaDialog(QWidget* parent = nullptr);
    ~CaptchaDialog() override;

    /// Asks the platform for a challenge and returns at once; its page loads when the challenge
    /// comes, Unavailable follows when none does. False (nothing follows) when the page is gone or
    /// already fetching.
    bool Start();
    /// The page while it lives (it deletes itself when the person closes it), else null. A caller
    /// that uses it links velmar_captcha (the module has loaded it already).
    GeeTestPage* Page() const;

signals:
    void Solved(const QString& result);
    void Refused(const QString& text);
    /// The person closed the page or the window.
    void Closed();
    /// The platform gave no challenge; the window has closed itself.
    void Unavailable();

private slots:
    void HandleLoadReady();
    void HandleResult(const QString& result);
    void HandleError(const QString& text);
    void HandlePageGone();

protected:
    void reject() override;

private:
    void HandleChallenge(bool loaded);

    const CaptchaModuleApi* api_ = nullptr;
    QWidget* view_ = nullptr; ///< the module's web view, a child of the body
    QPointer<QObject> page_;
    QLabel* state_label_ = nullptr;
    bool finished_ = false;
};
