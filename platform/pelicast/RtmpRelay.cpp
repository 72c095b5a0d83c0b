/*
 * Runs the phone-facing side of an RTMP server on a Qt event loop. Each TCP client is fed through
 * its own RtmpPublishGate, and the relay answers the handshake and the commands before "publish"
 * itself. The first client to publish with the right application and key becomes the single phone.
 * The relay then opens a loopback connection to the decoder's port, replays the phone's handshake
 * bytes, and forwards everything the gate lets through. A timer ends clients that do not publish
 * in time or go silent. RelayThread hosts one relay on its own thread and reports the bound port
 * through a promise.
 */
#include "RtmpRelay.h"

#include "LogManager.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Every line is prefixed with the calling function's name so relay events can be told apart in the
// shared log.
void Log(const char* function, const QString& text)
{
    Singleton<LogManager>::Instance(true)->ToFile("RtmpRelay::%s %s", function, text.toUtf8().constData());
}

// Milliseconds since this clock was made. System() shares one instance, so all relays measure from
// the same origin.
class SystemClock : public RelayClock {
public:
    SystemClock() { timer_.start(); }
    qint64 Milliseconds() const override { return timer_.elapsed(); }

private:
    QElapsedTimer timer_;
};

constexpr int kHandshakePart = 1536;
// 1 + 1536 + 1536 = 3073 bytes, the whole handshake in either direction.
constexpr int kHandshake = 1 + 2 * kHandshakePart; // C0, C1, C2 (or S0, S1, S2)
// The chunk size of everything the relay sends a client, the protocol's default: no Set Chunk Size.
constexpr uint32_t kClientChunkSize = 128;
// Announced to the client in Window Acknowledgement Size and Set Peer Bandwidth. It is also the
// step at which the relay acknowledges a phone's bytes itself.
constexpr uint32_t kWindow = 2500000;

// AMF0 values of the relay's answers (layout in Amf0Reader.h).
QByteArray AmfString(const QByteArray& s)
{
    // Marker 0x02, a 16-bit big-endian length, then the bytes. For example, "connect" becomes 02
    // 00 07 followed by its seven bytes.
    QByteArray out(1, '\x02');
    out += static_cast<char>(s.size() >> 8);
    out += static_cast<char>(s.size() & 0xFF);
    return out + s;
}

QByteArray AmfNumber(double v)
{
    // memcpy takes the double's bit pattern without breaking aliasing rules. The bytes are then
    // written most significant first, so 1.0 gives 00 3F F0 00 00 00 00 00 00.
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    QByteArray out(1, '\x00');
    for (int i = 7; i >= 0; --i)
        out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
}

QByteArray AmfNull()
{
    return QByteArray(1, '\x05');
}

QByteArray AmfObject(const QList<QPair<QByteArray, QByteArray>>& members)
{
    // Each member's value must already be a complete AMF value with its own marker. Keys carry
    // only a 16-bit length, and the object ends with an empty key followed by the end marker 09.
    QByteArray out(1, '\x03');
    for (const auto& m : members) {
        out += static_cast<char>(m.first.size() >> 8);
        out += static_cast<char>(m.first.size() & 0xFF);
        out += m.first + m.second;
    }
    return out + QByteArray("\x00\x00\x09", 3);
}

QByteArray BigEndian32(uint32_t v)
{
    QByteArray out(4, '\0');
    qToBigEndian(v, out.data());
    return out;
}

// Chunks one message at kClientChunkSize on the given chunk stream. Stream id 0 is for
// connection-level messages; NetStream answers pass the publishing stream's id.
void Send(QByteArray* out, uint8_t type, const QByteArray& payload, uint8_t chunkStream, uint32_t streamId = 0)
{
    RtmpMessage m;
    m.type = type;
    m.streamId = streamId;
    m.payload = payload;
    AppendMessage(out, m, kClientChunkSize, chunkStream);
}

// S0, S1 (the client's time, zero, random) and S2 (the client's C1 echoed).
QByteArray ServerHandshake(const QByteArray& c0c1)
{
    // S1 copies the client's 4-byte time (bytes 1 to 4 of C0C1) and leaves bytes 4 to 7 zero. The
    // remaining 1528 bytes are random, which is the 382 quint32 values below.
    QByteArray s1(kHandshakePart, '\0');
    s1.replace(0, 4, c0c1.mid(1, 4));
    quint32 random[(kHandshakePart - 8) / 4];
    QRandomGenerator::global()->fillRange(random);
    std::memcpy(s1.data() + 8, random, sizeof random);
    // S2 is the client's C1 unchanged, so the reply is 1 + 1536 + 1536 bytes.
    return QByteArray(1, '\x03') + s1 + c0c1.mid(1, kHandshakePart);
}

} // namespace

std::shared_ptr<const RelayClock> RelayClock::System()
{
    // Created on first use; function-local static initialisation is thread-safe, so relays on
    // several threads can share it.
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

// State for one TCP client. received and acknowledged matter only once the client is the phone,
// for the relay's own acknowledgements.
struct RtmpRelay::Client {
    Client(const QByteArray& app, const QByteArray& key)
        : gate(app, key)
    {
    }
    QTcpSocket* socket = nullptr;
    RtmpPublishGate gate;
    QHostAddress address;
    QString peer;
    qint64 connected_at = 0;
    qint64 last_heard = 0;
    bool handshake_answered = false;
    qint64 received = 0; // bytes read from the client
    qint64 acknowledged = 0;
};

RtmpRelay::RtmpRelay(RelayHooks hooks, QByteArray app, QByteArray streamKey, quint16 decoderPort,
                     std::shared_ptr<const RelayClock> clock)
    : hooks_(std::move(hooks))
    , app_(std::move(app))
    , key_(std::move(streamKey))
    , decoder_port_(decoderPort)
    , clock_(std::move(clock))
{
    // check_ runs CheckDeadlines every kCheckEveryMs for as long as the relay lives. retry_
    // retries the decoder connection once, 50 ms after a failed attempt.
    listener_.setMaxPendingConnections(kMaxPending);
    connect(&listener_, &QTcpServer::newConnection, this, &RtmpRelay::HandleNewConnection);
    check_.setInterval(kCheckEveryMs);
    connect(&check_, &QTimer::timeout, this, &RtmpRelay::CheckDeadlines);
    check_.start();
    retry_.setSingleShot(true);
    retry_.setInterval(50);
    connect(&retry_, &QTimer::timeout, this, &RtmpRelay::ConnectDecoder);
}

RtmpRelay::~RtmpRelay()
{
    // End removes the client it is given, so this loop shrinks clients_ until it is empty. Taking
    // from the back avoids shifting the vector.
    while (!clients_.empty())
        End(clients_.back().get(), QStringLiteral("server stopped"));
}

bool RtmpRelay::Listen(const QHostAddress& address, quint16 port)
{
    return listener_.listen(address, port);
}

int RtmpRelay::PendingCount() const
{
    // Counts clients that have not become the phone; kMaxPending bounds this count.
    return static_cast<int>(clients_.size()) - (phone_ ? 1 : 0);
}

void RtmpRelay::ReplaceKey(const QByteArray& key)
{
    key_ = key;
    // Each gate was built with the old key, so every connection, the phone included, is ended.
    // Only new connections see the new key.
    while (!clients_.empty())
        End(clients_.back().get(), QStringLiteral("key replaced"));
}

void RtmpRelay::HandleNewConnection()
{
    // Drains every connection queued since the signal, because one newConnection can stand for
    // several.
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        const QHostAddress address = socket->peerAddress();
        const QString peer = address.toString() + QLatin1Char(':') + QString::number(socket->peerPort());
        // The phone is left out of the count, so its address can still have kMaxPendingPerAddress
        // connections waiting.
        const int fromAddress =
            static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [&](const std::unique_ptr<Client>& c) {
                return c.get() != phone_ && c->address == address;
            }));
        QString refused;
        if (hooks_.stopping && hooks_.stopping())
            refused = QStringLiteral("server stopping");
        else if (fromAddress >= kMaxPendingPerAddress)
            refused = QStringLiteral("%1 connections from there wait to publish").arg(fromAddress);
        else if (PendingCount() >= kMaxPending)
            refused = QStringLiteral("%1 connections wait to publish").arg(PendingCount());
        // A refused socket is aborted at once, and Ended is still emitted so the hooks hear of the
        // refusal.
        if (!refused.isEmpty()) {
            const QString why = QStringLiteral("refused %1: %2").arg(peer, refused);
            Log("HandleNewConnection", why);
            socket->abort();
            socket->deleteLater();
            emit Ended(why);
            continue;
        }
        auto client = std::make_unique<Client>(app_, key_);
        Client* c = client.get();
        c->socket = socket;
        c->address = address;
        c->peer = peer;
        c->connected_at = c->last_heard = clock_->Milliseconds();
        clients_.push_back(std::move(client));
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Capping Qt's read buffer at 256 KiB means a phone left unread fills the TCP window and
        // slows down. Memory does not grow.
        socket->setReadBufferSize(256 * 1024);
        // The raw Client pointer stays valid in these lambdas: End disconnects the socket from
        // this relay before the Client is destroyed.
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { HandleClientReadable(c); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, c] { End(c, QStringLiteral("%1 disconnected").arg(c->peer)); });
        Log("HandleNewConnection", QStringLiteral("%1 connected").arg(peer));
    }
}

void RtmpRelay::HandleClientReadable(Client* client)
{
    // Returning without reading is what applies the back-pressure. The decoder socket's
    // bytesWritten calls back in here once the decoder has drained some of its backlog.
    if (client == phone_) {
        // Back-pressure: the phone's socket is left unread while the decoder has a lot waiting.
        const qint64 waiting = to_decoder_.size() + (decoder_ ? decoder_->bytesToWrite() : 0);
        if (waiting > kMaxBytesToDecoder)
            return;
    }
    const QByteArray bytes = client->socket->readAll();
    if (bytes.isEmpty())
        return;
    client->last_heard = clock_->Milliseconds();
    // A refused gate ends the client at once. Its Reason() never holds either key, so it can go to
    // the log.
    if (client->gate.Feed(bytes) == RtmpPublishGate::Verdict::Refused) {
        End(client, QStringLiteral("refused %1: %2").arg(client->peer, client->gate.Reason()));
        return;
    }
    // Only bytes the gate accepted count toward the acknowledgement window.
    client->received += bytes.size();
    if (client == phone_) {
        to_decoder_ += client->gate.TakeOutput();
        PassToDecoder();
        // The decoder's acknowledgements count the relay's bytes, not the phone's: the relay
        // acknowledges what it read itself, once per window it announced.
        if (client->received - client->acknowledged >= kWindow) {
            // With kWindow at 2500000: once received reaches, say, 2600000, an Acknowledgement
            // carrying 2600000 goes out on chunk stream 2. The next one follows once received
            // reaches 5100000.
            QByteArray ack;
            Send(&ack, 3, BigEndian32(static_cast<uint32_t>(client->received)), 2);
            client->socket->write(ack);
            client->acknowledged = client->received;
        }
        return;
    }
    // The gate keeps what it let through until the connection publishes (Promote takes it).
    const QByteArray& output = client->gate.Output();
    // Output is read but not taken, so Promote later gets the whole session from C0 on. The server
    // handshake goes out as soon as C0 and C1 (1537 bytes) have passed the gate.
    if (!client->handshake_answered && output.size() >= 1 + kHandshakePart) {
        client->socket->write(ServerHandshake(output.left(1 + kHandshakePart)));
        client->handshake_answered = true;
    }
    AnswerCommands(client);
}

// The answers the decoder would give to what a publisher sends before "publish", so that a client
// gets as far as its publish without the decoder (which serves one connection at a time).
void RtmpRelay::AnswerCommands(Client* client)
{
    // All answers are collected into one write so the client gets them in a single burst.
    QByteArray answer;
    for (const RtmpPublishGate::Command& command : client->gate.TakeCommands()) {
        if (command.name == "connect") {
            // Control answers go on chunk stream 2 and command answers on chunk stream 3.
            Send(&answer, 5, BigEndian32(kWindow), 2);                         // Window Acknowledgement Size
            Send(&answer, 6, BigEndian32(kWindow) + QByteArray(1, '\x02'), 2); // Set Peer Bandwidth, dynamic
            Send(&answer, 20,
                 AmfString("_result") + AmfNumber(command.transaction)
                     + AmfObject({{"fmsVer", AmfString("FMS/3,0,1,123")}, {"capabilities", AmfNumber(31)}})
                     + AmfObject({{"level", AmfString("status")},
                                  {"code", AmfString("NetConnection.Connect.Success")},
                                  {"description", AmfString("Connection succeeded.")},
                                  {"objectEncoding", AmfNumber(0)}}),
                 3);
        } else if (command.name == "createStream") {
            // The new stream's id is always 1; the publish and onStatus that follow use the stream
            // id the client sends with them.
            Send(&answer, 20, AmfString("_result") + AmfNumber(command.transaction) + AmfNull() + AmfNumber(1), 3);
        } else if (command.name == "releaseStream" || command.name == "FCPublish") {
            Send(&answer, 20, AmfString("_result") + AmfNumber(command.transaction) + AmfNull(), 3);
        } else if (command.name == "publish") {
            // The answers to earlier commands in this batch are written before Promote writes its
            // onStatus, so the client sees them in order.
            client->socket->write(answer);
            Promote(client, command.streamId);
            return;
        }
    }
    if (!answer.isEmpty())
        client->socket->write(answer);
}

void RtmpRelay::Refuse(Client* client, uint32_t streamId, const RelayRefusal& refusal)
{
    QByteArray answer;
    // Kind Close writes nothing and just closes. Status sends an error onStatus carrying the
    // hook's code. CloseAfterStart sends a normal Publish.Start and then closes.
    if (refusal.kind != RelayRefusal::Kind::Close) {
        const bool start = refusal.kind == RelayRefusal::Kind::CloseAfterStart;
        Send(&answer, 20,
             AmfString("onStatus") + AmfNumber(0) + AmfNull()
                 + AmfObject({{"level", AmfString(start ? "status" : "error")},
                              {"code", AmfString(start ? QByteArray("NetStream.Publish.Start") : refusal.code)},
                              {"description", AmfString(start ? QByteArray("Publishing.") : refusal.code)}}),
             5, streamId);
    }
    client->socket->write(answer);
    const QString code = refusal.kind == RelayRefusal::Kind::Status ? QString::fromLatin1(refusal.code)
                         : refusal.kind == RelayRefusal::Kind::Close ? QStringLiteral("closed without an answer")
                                                                     : QStringLiteral("closed after Publish.Start");
    // The end is graceful, so the onStatus written above is flushed before the socket disconnects.
    End(client, QStringLiteral("refused %1: publish turned down (%2)").arg(client->peer, code), true);
}

void RtmpRelay::Promote(Client* client, uint32_t streamId)
{
    // The refusal hook is asked before the one-phone check, so a refusal wins even when a phone is
    // already connected.
    const RelayRefusal refusal = hooks_.refusal ? hooks_.refusal() : RelayRefusal();
    if (refusal.kind != RelayRefusal::Kind::None) {
        Refuse(client, streamId, refusal);
        return;
    }
    if (phone_) {
        // One phone at a time: the next one may push once this one has finished.
        End(client, QStringLiteral("refused %1: another phone is connected").arg(client->peer));
        return;
    }
    phone_ = client;
    // Takes all the gate's output, from C0 onward, so the decoder receives the whole session as
    // one continuous stream.
    to_decoder_ = client->gate.TakeOutput();
    QByteArray answer;
    Send(&answer, 20,
         AmfString("onStatus") + AmfNumber(0) + AmfNull()
             + AmfObject({{"level", AmfString("status")},
                          {"code", AmfString("NetStream.Publish.Start")},
                          {"description", AmfString("Publishing.")}}),
         5, streamId);
    client->socket->write(answer);
    Log("HandleClientReadable", QStringLiteral("%1 is publishing").arg(client->peer));
    if (hooks_.publishing)
        hooks_.publishing();
    // Marks the start of the kDecoderConnectMs allowance used by both HandleDecoderFailed and
    // CheckDeadlines.
    decoder_since_ = clock_->Milliseconds();
    ConnectDecoder();
}

void RtmpRelay::ConnectDecoder()
{
    if (!phone_)
        return;
    if (decoder_) {
        // The old socket is detached from this relay before it is aborted, so its error or
        // readyRead signals cannot reach the new connection's handlers.
        decoder_->disconnect(this);
        decoder_->abort();
        decoder_->deleteLater();
    }
    decoder_state_ = Decoder::Connecting;
    // A new connection needs a fresh handshake, so no bytes from the previous attempt may remain.
    from_decoder_.clear();
    auto* decoder = new QTcpSocket(this);
    decoder_ = decoder;
    connect(decoder, &QTcpSocket::connected, this, &RtmpRelay::HandleDecoderConnected);
    connect(decoder, &QTcpSocket::readyRead, this, &RtmpRelay::HandleDecoderReadable);
    // Each drained write may free room under kMaxBytesToDecoder, so the phone's unread bytes are
    // tried again.
    connect(decoder, &QTcpSocket::bytesWritten, this, [this] {
        if (phone_)
            HandleClientReadable(phone_);
    });
    connect(decoder, &QAbstractSocket::errorOccurred, this, &RtmpRelay::HandleDecoderFailed);
    decoder->connectToHost(QHostAddress(QHostAddress::LocalHost), decoder_port_);
}

void RtmpRelay::HandleDecoderConnected()
{
    // The relay's own handshake with the decoder: the phone's C0 and C1, then (once the decoder's
    // S0, S1 and S2 are in) its S1 echoed as C2.
    decoder_state_ = Decoder::Handshake;
    decoder_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Sends C0 and C1 from the start of to_decoder_ but leaves them there. They are removed with
    // the phone's C2 once the decoder's handshake is in.
    decoder_->write(to_decoder_.constData(), 1 + kHandshakePart);
}

void RtmpRelay::HandleDecoderReadable()
{
    if (!decoder_)
        return;
    const QByteArray bytes = decoder_->readAll();
    // Bytes are read even when ignored, so the decoder's socket buffer never fills. After the
    // handshake the phone has already been answered by the relay.
    if (decoder_state_ != Decoder::Handshake)
        return; // the decoder's answers are the relay's to give
    from_decoder_ += bytes;
    if (from_decoder_.size() < kHandshake)
        return;
    // The decoder's S1 (bytes 1 to 1536) echoed back as C2. Bytes past 3073 that arrived in the
    // same read are dropped with the clear.
    decoder_->write(from_decoder_.mid(1, kHandshakePart));
    from_decoder_.clear();
    // Removes the phone's C0, C1 and C2 (3073 bytes). The phone's C2 echoed the relay's S1, not
    // the decoder's, so it must not be forwarded.
    to_decoder_.remove(0, kHandshake);
    decoder_state_ = Decoder::Flowing;
    PassToDecoder();
}

void RtmpRelay::HandleDecoderFailed()
{
    if (!phone_)
        return;
    // Only a failure while still connecting, within kDecoderConnectMs of Promote, is retried; any
    // later failure ends the phone.
    if (decoder_state_ == Decoder::Connecting && clock_->Milliseconds() - decoder_since_ < kDecoderConnectMs) {
        // The decoder listens again a moment after the last connection ended.
        retry_.start();
        return;
    }
    End(phone_, decoder_state_ == Decoder::Connecting
                    ? QStringLiteral("refused %1: decoder not listening").arg(phone_->peer)
                    : QStringLiteral("decoder closed the connection of %1").arg(phone_->peer));
}

void RtmpRelay::PassToDecoder()
{
    // Until the decoder handshake is done, bytes collect in to_decoder_ and are sent in one write
    // here.
    if (decoder_state_ != Decoder::Flowing || !decoder_ || to_decoder_.isEmpty())
        return;
    decoder_->write(to_decoder_);
    to_decoder_.clear();
}

void RtmpRelay::CheckDeadlines()
{
    const qint64 now = clock_->Milliseconds();
    // Clients are collected first and ended afterwards, because End erases from clients_ and would
    // invalidate this loop. The phone may be listed twice; the second End finds nothing and
    // returns.
    std::vector<std::pair<Client*, QString>> ended;
    for (const std::unique_ptr<Client>& c : clients_) {
        // A client still waiting to publish is checked against the publish deadline first; only
        // otherwise is it checked against the silence limit.
        if (c.get() != phone_ && now - c->connected_at >= kPublishDeadlineMs)
            ended.emplace_back(
                c.get(), QStringLiteral("refused %1: no publish within %2 ms").arg(c->peer).arg(kPublishDeadlineMs));
        else if (now - c->last_heard >= kSilenceLimitMs)
            ended.emplace_back(c.get(), QStringLiteral("%1 silent for %2 ms").arg(c->peer).arg(kSilenceLimitMs));
    }
    // A decoder that took the connection but never finished its handshake (its listener held by
    // some other process, say) would keep the phone waiting for ever.
    if (phone_ && decoder_state_ == Decoder::Handshake && now - decoder_since_ >= kDecoderConnectMs)
        ended.emplace_back(phone_, QStringLiteral("decoder did not answer %1").arg(phone_->peer));
    for (const auto& e : ended)
        End(e.first, e.second);
}

void RtmpRelay::End(Client* client, const QString& why, bool graceful)
{
    const auto it = std::find_if(clients_.begin(), clients_.end(),
                                 [client](const std::unique_ptr<Client>& c) { return c.get() == client; });
    // Ending a client that is already gone does nothing, so overlapping causes such as a
    // disconnect signal during End are harmless.
    if (it == clients_.end())
        return;
    Log("End", why);
    std::unique_ptr<Client> gone = std::move(*it);
    clients_.erase(it);
    std::vector<QTcpSocket*> sockets{gone->socket};
    if (gone.get() == phone_) {
        phone_ = nullptr;
        // Stops any pending decoder retry; ConnectDecoder would also return early with no phone.
        retry_.stop();
        to_decoder_.clear();
        from_decoder_.clear();
        // What the phone sent before it left still reaches the decoder: its last pictures.
        if (decoder_ && decoder_state_ == Decoder::Flowing)
            decoder_->flush();
        // The decoder connection belongs to the phone and is closed with it, whether graceful or
        // not.
        sockets.push_back(decoder_);
        decoder_ = nullptr;
        decoder_state_ = Decoder::None;
        // The state goes back to 5 when the decoder has finished with the connection (RtmpDecoder),
        // so no picture of this phone is left in the queues once it is 5.
    }
    for (QTcpSocket* socket : sockets) {
        if (!socket)
            continue;
        // Detaching first keeps the disconnected and error signals raised by closing from reaching
        // End or HandleDecoderFailed again.
        socket->disconnect(this);
        // Graceful closes let written answers reach the peer; otherwise abort discards anything
        // still unsent.
        if (graceful) {
            socket->flush();
            socket->disconnectFromHost();
        } else {
            socket->abort();
        }
        socket->deleteLater(); // may be inside one of its own signals
    }
    emit Ended(why);
}

RelayThread::RelayThread(RelayHooks hooks, QHostAddress address, quint16 port, QByteArray app, QByteArray key,
                         quint16 decoderPort)
    : hooks_(std::move(hooks))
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

// Blocks until run() has tried to listen. Port 0 means listening failed: run() has already
// returned, and wait() joins the thread. The promise serves only one start.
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
        // quit() ends exec(). The relay, a local of run(), is then destroyed on its own thread,
        // which ends every client.
        quit();
        wait();
    }
}

bool RelayThread::ReplaceKey(const QByteArray& key)
{
    if (!isRunning() || !relay_)
        return false;
    // relay_ is set before StartListening returns and lives until the thread's loop ends, which
    // only Shutdown (on this same owner thread) asks for.
    QMetaObject::invokeMethod(
        relay_, [relay = relay_, key] { relay->ReplaceKey(key); }, Qt::BlockingQueuedConnection);
    return true;
}

void RelayThread::run()
{
    // Built inside run(), so the relay and the sockets and timers it creates belong to this
    // thread's event loop.
    RtmpRelay relay(hooks_, app_, key_, decoder_port_);
    if (hooks_.ended) {
        // A direct connection runs the ended hook on the relay thread, at the moment Ended is
        // emitted.
        QObject::connect(
            &relay, &RtmpRelay::Ended, &relay, [this](const QString& why) { hooks_.ended(why); }, Qt::DirectConnection);
    }
    if (!relay.Listen(address_, port_)) {
        listening_.set_value({0, relay.ErrorString()});
        return;
    }
    // relay_ is set before the promise is fulfilled, so it is visible once StartListening returns.
    relay_ = &relay;
    listening_.set_value({relay.Port(), QString()});
    exec();
    // Cleared as the loop ends, before the relay is destroyed, so ReplaceKey finds no relay from
    // then on.
    relay_ = nullptr;
}
