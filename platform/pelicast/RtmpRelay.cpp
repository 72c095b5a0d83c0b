#include "RtmpRelay.h"

#include "RtmpServer.h"

#include "LogManager.h"

#include <QTcpSocket>

namespace {

void Log(const char* function, const QString& text)
{
    Singleton<LogManager>::Instance(true)->ToFile("RtmpRelay::%s %s", function, text.toUtf8().constData());
}

} // namespace

RtmpRelay::RtmpRelay(RtmpServer* server, QByteArray app, QByteArray streamKey, quint16 decoderPort)
    : m_server(server)
    , m_app(std::move(app))
    , m_key(std::move(streamKey))
    , m_decoderPort(decoderPort)
{
    m_listener.setMaxPendingConnections(4);
    connect(&m_listener, &QTcpServer::newConnection, this, &RtmpRelay::HandleNewConnection);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_gate && m_gate->GetVerdict() == RtmpPublishGate::Verdict::Pending)
            EndSession(QStringLiteral("refused %1: no publish within %2 ms").arg(m_peer).arg(kPublishDeadlineMs));
    });
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, [this] {
        EndSession(QStringLiteral("%1 silent for %2 ms").arg(m_peer).arg(kSilenceLimitMs));
    });
    m_retry.setSingleShot(true);
    m_retry.setInterval(50);
    connect(&m_retry, &QTimer::timeout, this, &RtmpRelay::ConnectDecoder);
}

RtmpRelay::~RtmpRelay()
{
    if (m_phone)
        EndSession(QStringLiteral("server stopped"));
}

bool RtmpRelay::Listen(const QHostAddress& address, quint16 port)
{
    return m_listener.listen(address, port);
}

void RtmpRelay::HandleNewConnection()
{
    while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
        const QString peer = socket->peerAddress().toString() + QLatin1Char(':') + QString::number(socket->peerPort());
        if (m_phone || m_server->Stopping()) {
            // One phone at a time: the next one may push once this one has finished.
            Log("HandleNewConnection", QStringLiteral("refused %1: another phone is connected").arg(peer));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_phone = socket;
        m_peer = peer;
        m_gate = std::make_unique<RtmpPublishGate>(m_app, m_key);
        m_held.clear();
        m_passed = 0;
        m_taken = 0;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setReadBufferSize(256 * 1024);
        connect(socket, &QTcpSocket::readyRead, this, &RtmpRelay::HandlePhoneReadable);
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            EndSession(QStringLiteral("%1 disconnected").arg(m_peer));
        });
        m_deadline.start(kPublishDeadlineMs);
        m_silence.start(kSilenceLimitMs);
        Log("HandleNewConnection", QStringLiteral("%1 connected").arg(peer));
        m_connecting.start();
        ConnectDecoder();
    }
}

void RtmpRelay::ConnectDecoder()
{
    if (!m_phone)
        return;
    if (m_decoder) {
        m_decoder->disconnect(this);
        m_decoder->abort();
        m_decoder->deleteLater();
    }
    m_decoderUp = false;
    auto* decoder = new QTcpSocket(this);
    m_decoder = decoder;
    connect(decoder, &QTcpSocket::connected, this, &RtmpRelay::HandleDecoderConnected);
    connect(decoder, &QTcpSocket::readyRead, this, &RtmpRelay::HandleDecoderReadable);
    connect(decoder, &QTcpSocket::bytesWritten, this, &RtmpRelay::HandlePhoneReadable);
    connect(decoder, &QAbstractSocket::errorOccurred, this, &RtmpRelay::HandleDecoderFailed);
    decoder->connectToHost(QHostAddress(QHostAddress::LocalHost), m_decoderPort);
}

void RtmpRelay::HandleDecoderConnected()
{
    m_decoderUp = true;
    m_decoder->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    PassHeldBytes();
    HandlePhoneReadable();
}

void RtmpRelay::HandleDecoderFailed()
{
    if (!m_phone)
        return;
    if (!m_decoderUp && m_connecting.elapsed() < kDecoderConnectMs) {
        // The decoder listens again a moment after the last connection ended.
        m_retry.start();
        return;
    }
    EndSession(m_decoderUp ? QStringLiteral("decoder closed the connection of %1").arg(m_peer)
                           : QStringLiteral("refused %1: decoder not listening").arg(m_peer));
}

void RtmpRelay::HandlePhoneReadable()
{
    if (!m_phone || !m_gate)
        return;
    // Back-pressure: the phone's socket is left unread while the decoder has a lot waiting.
    if (m_decoderUp && m_decoder && m_decoder->bytesToWrite() > kMaxBytesToDecoder)
        return;
    if (!m_decoderUp && m_held.size() > RtmpPublishGate::kMaxBytesBeforePublish)
        return;
    const QByteArray bytes = m_phone->readAll();
    if (bytes.isEmpty())
        return;
    m_taken += bytes.size();
    m_silence.start(kSilenceLimitMs);
    const bool wasAccepted = m_gate->GetVerdict() == RtmpPublishGate::Verdict::Accepted;
    const RtmpPublishGate::Verdict verdict = m_gate->Feed(bytes);
    if (verdict == RtmpPublishGate::Verdict::Refused) {
        EndSession(QStringLiteral("refused %1: %2").arg(m_peer, m_gate->Reason()));
        return;
    }
    m_held.append(bytes);
    if (verdict == RtmpPublishGate::Verdict::Accepted && !wasAccepted) {
        m_deadline.stop();
        m_server->ChangeState(5, 6);
        Log("HandlePhoneReadable", QStringLiteral("%1 is publishing").arg(m_peer));
    }
    PassHeldBytes();
}

void RtmpRelay::PassHeldBytes()
{
    if (!m_decoderUp || !m_decoder || !m_gate || m_held.isEmpty())
        return;
    const qint64 allowed = m_gate->Forwardable() - m_passed;
    const qint64 n = std::min<qint64>(allowed, m_held.size());
    if (n <= 0)
        return;
    if (n == m_held.size()) {
        m_decoder->write(m_held);
        m_held.clear();
    } else {
        m_decoder->write(m_held.constData(), n);
        m_held.remove(0, static_cast<int>(n));
    }
    m_passed += n;
}

void RtmpRelay::HandleDecoderReadable()
{
    if (!m_decoder)
        return;
    const QByteArray bytes = m_decoder->readAll();
    if (m_phone && !bytes.isEmpty())
        m_phone->write(bytes);
}

void RtmpRelay::EndSession(const QString& why)
{
    if (!m_phone)
        return;
    Log("EndSession", why);
    m_deadline.stop();
    m_silence.stop();
    m_retry.stop();
    QTcpSocket* phone = m_phone;
    QTcpSocket* decoder = m_decoder;
    m_phone = nullptr;
    m_decoder = nullptr;
    m_decoderUp = false;
    m_gate.reset();
    m_held.clear();
    for (QTcpSocket* socket : {phone, decoder}) {
        if (!socket)
            continue;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();  // may be inside one of its own signals
    }
    // The state goes back to 5 when the decoder has finished with the connection (RtmpDecoder), so
    // no picture of this phone is left in the queues once it is 5.
}

RelayThread::RelayThread(RtmpServer* server, QHostAddress address, quint16 port, QByteArray app, QByteArray key,
                         quint16 decoderPort)
    : m_server(server)
    , m_address(std::move(address))
    , m_port(port)
    , m_app(std::move(app))
    , m_key(std::move(key))
    , m_decoderPort(decoderPort)
{
    setObjectName(QStringLiteral("PelicastRelay"));
}

RelayThread::~RelayThread()
{
    Shutdown();
}

quint16 RelayThread::StartListening(QString* error)
{
    auto listening = m_listening.get_future();
    start();
    const auto result = listening.get();
    if (error)
        *error = result.second;
    if (result.first == 0)
        wait();
    return result.first;
}

void RelayThread::Shutdown()
{
    if (isRunning()) {
        quit();
        wait();
    }
}

void RelayThread::run()
{
    RtmpRelay relay(m_server, m_app, m_key, m_decoderPort);
    if (!relay.Listen(m_address, m_port)) {
        m_listening.set_value({0, relay.ErrorString()});
        return;
    }
    m_listening.set_value({relay.Port(), QString()});
    exec();
}
