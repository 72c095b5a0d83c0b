#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QThread>

#include <functional>
#include <future>

/// The ingest's public port: Pelicast's RtmpRelay (one publisher at a time, application and stream
/// key checked by RtmpPublishGate before a byte reaches FFmpeg) on a thread of its own. The key is
/// fixed for the relay's life, so a new key means a new front on the same port.
class IngestFront : public QThread {
public:
    /// `ended` runs on the front's thread for every connection that ends, with the relay's reason
    /// (never the key).
    IngestFront(quint16 port, QByteArray app, QByteArray key, quint16 decoderPort,
                std::function<void(const QString&)> ended);
    ~IngestFront() override;

    /// Starts the thread and waits until the relay listens; the port, or 0 with *error set.
    quint16 StartListening(QString* error);
    /// Closes the port and every connection; waits for the thread.
    void Shutdown();

protected:
    void run() override;

private:
    const quint16 port_;
    const QByteArray app_;
    const QByteArray key_;
    const quint16 decoder_port_;
    const std::function<void(const QString&)> ended_;
    std::promise<std::pair<quint16, QString>> listening_;
};
