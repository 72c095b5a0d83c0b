#include "DialogAutomation.h"

#include <QApplication>
#include <QDialog>

DialogAutomation::DialogAutomation(QString objectName, std::function<void(QDialog*)> act, int timeoutMs, QObject* parent)
    : QObject(parent)
    , objectName_(std::move(objectName))
    , act_(std::move(act))
    , maxAttempts_(qMax(1, timeoutMs / 10))
{
    poll_.setInterval(10);
    connect(&poll_, &QTimer::timeout, this, &DialogAutomation::Poll);
}

void DialogAutomation::Arm()
{
    acted_ = false;
    attemptsLeft_ = maxAttempts_;
    poll_.start();
}

void DialogAutomation::Disarm()
{
    poll_.stop();
}

void DialogAutomation::Poll()
{
    QDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == objectName_ && widget->isVisible())
            dialog = qobject_cast<QDialog*>(widget);
    }
    if (!dialog) {
        if (--attemptsLeft_ <= 0)
            poll_.stop();
        return;
    }
    poll_.stop();
    acted_ = true;
    act_(dialog);
}
