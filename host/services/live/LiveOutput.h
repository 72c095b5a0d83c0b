#pragma once

#include <QObject>
#include <QString>

/// What a LiveOutput measured. fps and kbps are over the last 10 s.
struct LiveOutputStats {
    qint64 framesSent = 0;
    qint64 framesDropped = 0;
    qint64 bytesSent = 0;
    int width = 0;
    int height = 0;
    double fps = 0;
    double kbps = 0;
};

/// What pushes the host's picture and sound to an RTMP address. A host implements it with its own
/// encoder and muxer; LiveSession drives it.
class LiveOutput : public QObject {
    Q_OBJECT
public:
    enum class Fault { Refused, Unreachable, Dropped, Other };
    Q_ENUM(Fault)

    explicit LiveOutput(QObject* parent = nullptr);
    ~LiveOutput() override;

    /// Starts pushing to `pushUrl` ("rtmp://host:port/app/key"); ends in Connected or Failed.
    virtual void Start(const QString& pushUrl) = 0;
    /// Stops pushing; Stopped follows.
    virtual void Stop() = 0;
    virtual LiveOutputStats Stats() const = 0;

signals:
    void Connected();
    void Failed(QString reason, LiveOutput::Fault kind);
    void Stopped();
};
