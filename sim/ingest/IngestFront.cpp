/*
 * Runs an RtmpRelay on a thread of its own: run builds the relay, reports the bound port or the
 * error through a one-shot promise, then runs the event loop until Shutdown quits it.
 * StartListening blocks on that promise.
 */
#include "IngestFront.h"

#include "RtmpRelay.h"

IngestFront::IngestFront(quint16 port, QByteArray app, QByteArray key, quint16 decoderPort,
                         std::function<void(const QString&)> ended)
    : port_(port)
    , app_(std::move(app))
    , key_(std::move(key))
    , decoder_port_(decoderPort)
    , ended_(std::move(ended))
{
    setObjectName(QStringLiteral("SimIngestFront"));
}

IngestFront::~IngestFront()
{
    Shutdown();
}

quint16 IngestFront::StartListening(QString* error)
{
    // The promise is set once, so StartListening can be called only once per front.
    auto listening = listening_.get_future();
    start();
    const auto result = listening.get();
    if (error)
        *error = result.second;
    // On failure run has already returned; wait joins the finished thread.
    if (result.first == 0)
        wait();
    return result.first;
}

void IngestFront::Shutdown()
{
    if (isRunning()) {
        quit();
        wait();
    }
}

void IngestFront::run()
{
    RelayHooks hooks;
    hooks.stopping = [] { return false; };
    hooks.publishing = [] {};
    RtmpRelay relay(hooks, app_, key_, decoder_port_);
    QObject::connect(
        &relay, &RtmpRelay::Ended, &relay, [this](const QString& why) { ended_(why); }, Qt::DirectConnection);
    if (!relay.Listen(QHostAddress(QHostAddress::LocalHost), port_)) {
        listening_.set_value({0, relay.ErrorString()});
        return;
    }
    listening_.set_value({relay.Port(), QString()});
    exec();
}
