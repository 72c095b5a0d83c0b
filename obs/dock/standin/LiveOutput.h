#pragma once

// Stand-in for host/services/live/LiveOutput.h until that lands on main: the declaration of the
// go-live contract, word for word. Dropped at the merge.

#include <QObject>
#include <QString>

struct LiveOutputStats {
    qint64 framesSent = 0;
    qint64 framesDropped = 0;
    qint64 bytesSent = 0;
    int width = 0;
    int height = 0;
    double fps = 0;  ///< over the last 10 s
    double kbps = 0; ///< over the last 10 s
};

class LiveOutput : public QObject {
    Q_OBJECT
public:
    enum class Fault { Refused, Unreachable, Dropped, Other };
    Q_ENUM(Fault)

    using QObject::QObject;
    ~LiveOutput() override = default;

    virtual void Start(const QString& pushUrl) = 0;
    virtual void Stop() = 0;
    virtual LiveOutputStats Stats() const = 0;

signals:
    void Connected();
    void Failed(QString reason, LiveOutput::Fault kind);
    void Stopped();
};
