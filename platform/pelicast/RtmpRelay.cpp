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
    : server_(server)
    , app_(std::move(app))
    , key_(std::move(streamKey))
    , decoder_port_(decoderPort)
{
    listener_.setMaxPendingConnections(4);
    connect(&listener_, &QTcpServer::newConnection, this, &RtmpRelay::HandleNewConnection);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (gate_ && gate_->GetVerdict() == RtmpPublishGate::Verdict::Pending)
            EndSession(QStringLiteral("refused %1: no publish within %2 ms").arg(peer_).arg(kPublishDeadlineMs));
    });
    silence_.setSingleShot(true);
    connect(&silence_, &QTimer::timeout, this,
            [this] { EndSession(QStringLiteral("%1 silent for %2 ms").arg(peer_).arg(kSilenceLimitMs)); });
    retry_.setSingleShot(true);
    retry_.setInterval(50);
    connect(&retry_, &QTimer::timeout, this, &RtmpRelay::ConnectDecoder);
}

RtmpRelay::~RtmpRelay()
{
    if (phone_)
        EndSession(QStringLiteral("server stopped"));
}

bool RtmpRelay::Listen(const QHostAddress& address, quint16 port)
{
    return listener_.listen(address, port);
}

void RtmpRelay::HandleNewConnection()
{
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        const QString peer = socket->peerAddress().toString() + QLatin1Char(':') + QString::number(socket->peerPort());
        if (phone_ || server_->Stopping()) {
            // One phone at a time: the next one may push once this one has finished.
            Log("HandleNewConnection", QStringLiteral("refused %1: another phone is connected").arg(peer));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        phone_ = socket;
        peer_ = peer;
        gate_ = std::make_unique<RtmpPublishGate>(app_, key_);
        held_.clear();
        passed_ = 0;
        taken_ = 0;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setReadBufferSize(256 * 1024);
        connect(socket, &QTcpSocket::readyRead, this, &RtmpRelay::HandlePhoneReadable);
        connect(socket, &QTcpSocket::disconnected, this,
                [this] { EndSession(QStringLiteral("%1 disconnected").arg(peer_)); });
        deadline_.start(kPublishDeadlineMs);
        silence_.start(kSilenceLimitMs);
        Log("HandleNewConnection", QStringLiteral("%1 connected").arg(peer));
        connecting_.start();
        ConnectDecoder();
    }
}

void RtmpRelay::ConnectDecoder()
{
    if (!phone_)
        return;
    if (decoder_) {
        decoder_->disconnect(this);
        decoder_->abort();
        decoder_->deleteLater();
    }
    decoder_up_ = false;
    auto* decoder = new QTcpSocket(this);
    decoder_ = decoder;
    connect(decoder, &QTcpSocket::connected, this, &RtmpRelay::HandleDecoderConnected);
    connect(decoder, &QTcpSocket::readyRead, this, &RtmpRelay::HandleDecoderReadable);
    connect(decoder, &QTcpSocket::bytesWritten, this, &RtmpRelay::HandlePhoneReadable);
    connect(decoder, &QAbstractSocket::errorOccurred, this, &RtmpRelay::HandleDecoderFailed);
    decoder->connectToHost(QHostAddress(QHostAddress::LocalHost), decoder_port_);
}

void RtmpRelay::HandleDecoderConnected()
{
    decoder_up_ = true;
    decoder_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    PassHeldBytes();
    HandlePhoneReadable();
}

void RtmpRelay::HandleDecoderFailed()
{
    if (!phone_)
        return;
    if (!decoder_up_ && connecting_.elapsed() < kDecoderConnectMs) {
        // The decoder listens again a moment after the last connection ended.
        retry_.start();
        return;
    }
    EndSession(decoder_up_ ? QStringLiteral("decoder closed the connection of %1").arg(peer_)
                           : QStringLiteral("refused %1: decoder not listening").arg(peer_));
}

void RtmpRelay::HandlePhoneReadable()
{
    if (!phone_ || !gate_)
        return;
    // Back-pressure: the phone's socket is left unread while the decoder has a lot waiting.
    if (decoder_up_ && decoder_ && decoder_->bytesToWrite() > kMaxBytesToDecoder)
        return;
    if (!decoder_up_ && held_.size() > RtmpPublishGate::kMaxBytesBeforePublish)
        return;
    const QByteArray bytes = phone_->readAll();
    if (bytes.isEmpty())
        return;
    taken_ += bytes.size();
    silence_.start(kSilenceLimitMs);
    const bool wasAccepted = gate_->GetVerdict() == RtmpPublishGate::Verdict::Accepted;
    const RtmpPublishGate::Verdict verdict = gate_->Feed(bytes);
    if (verdict == RtmpPublishGate::Verdict::Refused) {
        EndSession(QStringLiteral("refused %1: %2").arg(peer_, gate_->Reason()));
        return;
    }
    held_.append(bytes);
    if (verdict == RtmpPublishGate::Verdict::Accepted && !wasAccepted) {
        deadline_.stop();
        server_->ChangeState(5, 6);
        Log("HandlePhoneReadable", QStringLiteral("%1 is publishing").arg(peer_));
    }
    PassHeldBytes();
}

void RtmpRelay::PassHeldBytes()
{
    if (!decoder_up_ || !decoder_ || !gate_ || held_.isEmpty())
        return;
    const qint64 allowed = gate_->Forwardable() - passed_;
    const qint64 n = std::min<qint64>(allowed, held_.size());
    if (n <= 0)
        return;
    if (n == held_.size()) {
        decoder_->write(held_);
        held_.clear();
    } else {
        decoder_->write(held_.constData(), n);
        held_.remove(0, static_cast<int>(n));
    }
    passed_ += n;
}

void RtmpRelay::HandleDecoderReadable()
{
    if (!decoder_)
        return;
    const QByteArray bytes = decoder_->readAll();
    if (phone_ && !bytes.isEmpty())
        phone_->write(bytes);
}

void RtmpRelay::EndSession(const QString& why)
{
    if (!phone_)
        return;
    Log("EndSession", why);
    deadline_.stop();
    silence_.stop();
    retry_.stop();
    QTcpSocket* phone = phone_;
    QTcpSocket* decoder = decoder_;
    phone_ = nullptr;
    decoder_ = nullptr;
    decoder_up_ = false;
    gate_.reset();
    held_.clear();
    for (QTcpSocket* socket : {phone, decoder}) {
        if (!socket)
            continue;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater(); // may be inside one of its own signals
    }
    // The state goes back to 5 when the decoder has finished with the connection (RtmpDecoder), so
    // no picture of this phone is left in the queues once it is 5.
}

RelayThread::RelayThread(RtmpServer* server, QHostAddress address, quint16 port, QByteArray app, QByteArray key,
                         quint16 decoderPort)
    : server_(server)
    , address_(std::move(address))
    , port_(port)
    , app_(std::move(app))
    , key_(std::move(key))
    , decoder_port_(decoderPort)
{
    setObjectName(QStringLiteral("PelicastRelay"));
}

RelayThread::~RelayThread()
{
    Shutdown();
}

quint16 RelayThread::StartListening(QString* error)
{
    auto listening = listening_.get_future();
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
    RtmpRelay relay(server_, app_, key_, decoder_port_);
    if (!relay.Listen(address_, port_)) {
        listening_.set_value({0, relay.ErrorString()});
        return;
    }
    listening_.set_value({relay.Port(), QString()});
    exec();
}
