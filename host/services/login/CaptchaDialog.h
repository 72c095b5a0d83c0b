#pragma once

#include "VelmarFrameDialog.h"

#include <QPointer>

class GeeTestPage;
class QLabel;
class QWebEngineView;

/// The captcha page of a sign-in in a window of its own: a fresh challenge from the platform, the
/// vendor's page in a web view, and its outcome as signals. The window closes itself once the page
/// gave a result, failed or was closed by the person (the page deletes itself then).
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
    /// The page while it lives (it deletes itself when the person closes it), else null.
    GeeTestPage* Page() const;

signals:
    void Solved(const QString& result);
    void Refused(const QString& text);
    /// The person closed the page or the window.
    void Closed();
    /// The platform gave no challenge; the window has closed itself.
    void Unavailable();

private slots:
    void HandleResult(const QString& result);
    void HandleError(const QString& text);
    void HandlePageGone();

protected:
    void reject() override;

private:
    void HandleChallenge(bool loaded);

    QWebEngineView* view_ = nullptr;
    QPointer<GeeTestPage> page_;
    QLabel* state_label_ = nullptr;
    bool finished_ = false;
};
