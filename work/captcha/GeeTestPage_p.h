#pragma once

#include "GeeTestPage.h"

#include <QObject>
#include <QPointer>
#include <QString>

/// What the captcha page's script reaches through the web channel under "JSInterface": the page's
/// three callbacks and nothing else. Publishing the page itself would hand an outside page every
/// property of QWebEnginePage, writable ones among them (url: navigate the page anywhere), and its
/// signals with types the channel cannot carry. Owned by the page.
class GeeTestScriptInterface : public QObject {
    Q_OBJECT
public:
    explicit GeeTestScriptInterface(GeeTestPage* page)
        : QObject(page)
        , page_(page)
    {
    }

    Q_INVOKABLE void gtReady()
    {
        if (page_)
            page_->gtReady();
    }
    Q_INVOKABLE void gtCloseWindow()
    {
        if (page_)
            page_->gtCloseWindow();
    }
    Q_INVOKABLE void gtCallBack(QString code, QString result, QString message)
    {
        if (page_)
            page_->gtCallBack(code, result, message);
    }

private:
    QPointer<GeeTestPage> page_;
};
