#pragma once

#include "QFramelessDialog.h"

#include <QPointer>

class GeeTestPage;
class QLabel;
class QWebEngineView;

/// The captcha page of a sign-in in a window of its own: a fresh challenge from the platform, the
/// vendor's page in a web view, and its outcome as signals. The window closes itself once the page
/// gave a result, failed or was closed by the person (the page deletes itself then).
class CaptchaDialog : public QFramelessDialog {
    Q_OBJECT
public:
    explicit CaptchaDialog(QWidget* parent = nullptr);
    ~CaptchaDialog() override;

    /// Fetches a challenge and loads its page; false (with the reason shown by the caller) when the
    /// platform gave none.
    bool Start();
    /// The page while it lives (it deletes itself when the person closes it), else null.
    GeeTestPage* Page() const;

signals:
    void Solved(const QString& result);
    void Refused(const QString& text);
    /// The person closed the page or the window.
    void Closed();

private slots:
    void HandleResult(const QString& result);
    void HandleError(const QString& text);
    void HandlePageGone();

protected:
    void reject() override;

private:
    QWebEngineView* view_ = nullptr;
    QPointer<GeeTestPage> page_;
    QLabel* state_label_ = nullptr;
    bool finished_ = false;
};
