#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QDialog;

/// Acts on a plug-in's modal settings dialog the way a user does: once a visible top-level dialog
/// with the given object name appears (the plug-in opens it inside the host's call of its
/// configuration callback), `act` runs on it once, from the event loop the dialog runs. Polls every
/// 10 ms and gives up after `timeoutMs`.
class DialogAutomation : public QObject {
    Q_OBJECT
public:
    DialogAutomation(QString objectName, std::function<void(QDialog*)> act, int timeoutMs = 5000,
        QObject* parent = nullptr);

    /// Starts watching for the dialog; call just before the host opens it.
    void Arm();
    void Disarm();
    bool Acted() const { return acted_; }

private:
    void Poll();

    QString objectName_;
    std::function<void(QDialog*)> act_;
    QTimer poll_;
    int attemptsLeft_ = 0;
    int maxAttempts_;
    bool acted_ = false;
};
