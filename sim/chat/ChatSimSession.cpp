/*
 * Serves one accepted client socket: incoming bytes are appended to a buffer, cut into frames by
 * DanmuFrameCodec, recorded, and dispatched by cmdid to login, chat, ban and logout handling, with
 * heartbeats counted apart. Login and ban answers follow the owning server's login policy, the
 * salted signature check and its block-answer switch. Every outgoing write goes through SendRaw,
 * which drops bytes once the socket is not connected. SendSplit queues pieces written on a timer,
 * and SendBursts writes whole frames in bursts driven by the socket's bytesWritten signal. Each
 * path ends with its own signal, so a script can order its steps.
 */
#include "ChatSimSession.h"

#include "ChatSettings.h"
#include "ChatSimMessages.h"
#include "ChatSimServer.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

// The index is the server's session count at construction time.
ChatSimSession::ChatSimSession(QTcpSocket* socket, ChatSimServer* server)
    : QObject(server)
    , socket_(socket)
    , server_(server)
    , index_(server->AcceptedCount())
{
    // The session owns the socket from here on, so the socket is deleted with it; socket_ is a
    // QPointer and reads null once that happens.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &ChatSimSession::HandleReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &ChatSimSession::Closed);
}

ChatSimSession::~ChatSimSession() = default;

// Only ConnectedState counts as open, so a closing or aborted socket stops every send path at
// once.
bool ChatSimSession::IsOpen() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

QList<ChatSimFrame> ChatSimSession::ReceivedFrames(const QString& cmdid) const
{
    QList<ChatSimFrame> out;
    for (const ChatSimFrame& frame : frames_) {
        if (frame.Cmdid() == cmdid)
            out.append(frame);
    }
    return out;
}

void ChatSimSession::SendJson(const QJsonObject& obj, ChatSimEncoding encoding)
{
    SendRaw(ChatSimFrames::Frame(obj, encoding));
}

void ChatSimSession::SendMerged(const QList<QJsonObject>& objects, ChatSimEncoding encoding)
{
    SendRaw(ChatSimFrames::Frames(objects, encoding));
}

// Writes to a closed socket are dropped without notice. The flush pushes the bytes to the system
// right away instead of waiting for the event loop.
void ChatSimSession::SendRaw(const QByteArray& bytes)
{
    if (!IsOpen())
        return;
    socket_->write(bytes);
    socket_->flush();
}

// Example: 10 bytes with pieces {3, 4} queue pieces of 3, 4 and the remaining 3 bytes. Sizes past
// the end are ignored. With empty bytes nothing is queued, and SplitWriteDone is emitted at once.
void ChatSimSession::SendSplit(const QByteArray& bytes, const QList<int>& pieces, int gap_ms)
{
    int offset = 0;
    for (int size : pieces) {
        if (offset >= bytes.size())
            break;
        pending_pieces_.append(bytes.mid(offset, size));
        offset += size;
    }
    if (offset < bytes.size())
        pending_pieces_.append(bytes.mid(offset));
    // The gap applies to everything still queued, including pieces left over from an earlier call.
    piece_gap_ms_ = gap_ms;
    WriteNextPiece();
}

// The first piece goes out synchronously and each later one goes out on a timer tied to this
// session, so the chain stops if the session is deleted. Drop() empties the queue, so the next
// tick only emits SplitWriteDone.
void ChatSimSession::WriteNextPiece()
{
    if (pending_pieces_.isEmpty()) {
        emit SplitWriteDone();
        return;
    }
    SendRaw(pending_pieces_.takeFirst());
    if (pending_pieces_.isEmpty()) {
        emit SplitWriteDone();
        return;
    }
    QTimer::singleShot(piece_gap_ms_, this, &ChatSimSession::WriteNextPiece);
}

// A new call replaces any stream not yet written. A burst size below 1 becomes 1, which writes one
// frame per burst.
void ChatSimSession::SendBursts(const QByteArray& frames, int burst_bytes)
{
    if (!IsOpen())
        return;
    burst_stream_ = frames;
    burst_offset_ = 0;
    burst_bytes_ = qMax(burst_bytes, 1);
    // The bytesWritten connection is made only once, however often SendBursts is called.
    if (!bursts_connected_) {
        connect(socket_, &QTcpSocket::bytesWritten, this, &ChatSimSession::WriteNextBursts);
        bursts_connected_ = true;
    }
    WriteNextBursts();
}

void ChatSimSession::WriteNextBursts()
{
    // flush() can report bytesWritten synchronously and re-enter here. bursting_ stops that nested
    // call, and the running loop goes on instead.
    if (bursting_ || burst_stream_.isEmpty())
        return;
    bursting_ = true;
    const char* data = burst_stream_.constData();
    const int size = burst_stream_.size();
    // One burst per send while the system takes them; once it holds back, the socket's own buffer
    // keeps the last burst and bytesWritten brings us back here.
    while (IsOpen() && burst_offset_ < size && socket_->bytesToWrite() == 0) {
        // This collects whole frames from burst_offset_. A trailing piece shorter than a header,
        // or a frame announcing more bytes than remain, is taken to the end of the stream as is.
        int end = burst_offset_;
        while (end < size) {
            if (size - end < DanmuFrameCodec::kHeadSize) {
                end = size;
                break;
            }
            const qint64 next = end + qint64(DanmuFrameCodec::kHeadSize)
                                + DanmuFrameCodec::DecodeHead(data + end).data_len;
            if (next > size) {
                end = size;
                break;
            }
            // The first frame is always taken, even one larger than burst_bytes_. Example with
            // 40-byte frames and burst_bytes_ 100: 40 and 80 fit, 120 does not, so the burst is 80
            // bytes and the third frame starts the next one.
            if (end > burst_offset_ && next - burst_offset_ > burst_bytes_)
                break;
            end = int(next);
        }
        socket_->write(data + burst_offset_, end - burst_offset_);
        socket_->flush();
        burst_offset_ = end;
    }
    bursting_ = false;
    // Only a fully written stream emits BurstsDone. When the connection closed midway, the rest
    // stays in burst_stream_.
    if (burst_offset_ >= size) {
        burst_stream_.clear();
        burst_offset_ = 0;
        emit BurstsDone();
    }
}

void ChatSimSession::SendError(int code, const QString& msg)
{
    SendJson(ChatSimMessages::Error(code, msg));
}

// Pending split pieces are discarded so no more timed writes follow. abort() resets the connection
// without an orderly close.
void ChatSimSession::Drop()
{
    pending_pieces_.clear();
    if (socket_)
        socket_->abort();
}

void ChatSimSession::HandleReadyRead()
{
    // received_bytes_ keeps the whole stream for inspection; buffer_ keeps only the bytes not yet
    // cut into frames.
    const QByteArray incoming = socket_->readAll();
    received_bytes_ += incoming;
    buffer_ += incoming;

    // Frames are cut at a moving offset, and the consumed bytes are removed once after the loop
    // instead of after every frame.
    int offset = 0;
    for (;;) {
        DanmuFrameCodec::Result cut = DanmuFrameCodec::Decode(buffer_, offset);
        if (cut.status == DanmuFrameCodec::Status::NeedMore)
            break;
        if (cut.status == DanmuFrameCodec::Status::Oversize) {
            // A client never sends this: treat the stream as broken, as a real server would.
            buffer_.clear();
            Drop();
            return;
        }
        ChatSimFrame frame;
        frame.head = cut.frame.head;
        frame.bytes = buffer_.mid(offset, cut.consumed);
        // The payload is copied into its own storage, so the recorded frame does not depend on the
        // decoder's result.
        frame.payload = QByteArray(cut.frame.payload.constData(), cut.frame.payload.size());
        offset += cut.consumed;
        // A payload that is not a JSON object leaves json empty, so such a frame matches no cmdid
        // below.
        frame.json = QJsonDocument::fromJson(frame.payload).object();
        HandleFrame(frame);
        // A handler may have ended the connection; the buffer is then not touched again.
        if (!socket_)
            return;
    }
    buffer_.remove(0, offset);
}

// Every frame is recorded and signalled before dispatch. A frame with an unknown cmdid is only
// recorded.
void ChatSimSession::HandleFrame(const ChatSimFrame& frame)
{
    frames_.append(frame);
    emit FrameReceived(frame);

    if (frame.IsHeartbeat()) {
        ++heartbeat_count_;
        emit HeartbeatReceived(heartbeat_count_);
        return;
    }
    const QString cmdid = frame.Cmdid();
    if (cmdid == QLatin1String("loginreq")) {
        HandleLogin(frame.json);
    } else if (cmdid == QLatin1String("chatmessage")) {
        const QString content = frame.json.value(QStringLiteral("content")).toString();
        chat_lines_.append(content);
        emit ChatLineReceived(content);
    } else if (cmdid == QLatin1String("blockuser")) {
        HandleBlock(frame.json);
    } else if (cmdid == QLatin1String("logout")) {
        logged_in_ = false;
        emit LoggedOut();
    }
}

// Acceptance needs numeric uid, gid and timestamp, a string sid, and an ssid equal to the salted
// signature. After that, each policy field that is set must match exactly.
void ChatSimSession::HandleLogin(const QJsonObject& request)
{
    login_request_ = request;
    const ChatSimLoginPolicy& policy = server_->LoginPolicy();

    const QJsonValue uid = request.value(QStringLiteral("uid"));
    const QJsonValue gid = request.value(QStringLiteral("gid"));
    const QJsonValue timestamp = request.value(QStringLiteral("timestamp"));
    bool accepted = uid.isDouble() && gid.isDouble() && timestamp.isDouble()
                    && request.value(QStringLiteral("sid")).isString();
    if (accepted) {
        const QString expected = ChatSimServer::ExpectedSignature(uid.toInt(), gid.toInt(), ChatSettings::LoginSalt(),
                                                                  timestamp.toInt());
        accepted = request.value(QStringLiteral("ssid")).toString() == expected;
    }
    if (accepted && policy.expected_uid > 0)
        accepted = uid.toInt() == policy.expected_uid;
    if (accepted && policy.expected_gid > 0)
        accepted = gid.toInt() == policy.expected_gid;
    if (accepted && policy.expected_timestamp > 0)
        accepted = timestamp.toInt() == policy.expected_timestamp;
    if (accepted && !policy.expected_sid.isEmpty())
        accepted = request.value(QStringLiteral("sid")).toString() == policy.expected_sid;

    emit LoginChecked(accepted);
    // A silent server still marks the session logged in when the check passed, so broadcasts reach
    // it.
    if (!policy.answer) {
        logged_in_ = accepted;
        return;
    }
    // A forced result overrides the check both ways. Example: forced_result 0 with a wrong ssid
    // sends result 0 with forced_msg and marks the session logged in. Unforced, the result is 0
    // with "ok", or 1 with the failure message.
    const int result = policy.forced_result >= 0 ? policy.forced_result : (accepted ? 0 : 1);
    QString msg = policy.forced_result >= 0 ? policy.forced_msg : QStringLiteral("ok");
    if (policy.forced_result < 0 && !accepted)
        msg = QStringLiteral("登录校验失败");
    logged_in_ = result == 0;
    SendJson(ChatSimMessages::LoginResp(result, request.value(QStringLiteral("nickname")).toString(), msg));
}

// The request is always recorded through the signal; it is answered only while the server answers
// blocks. Missing fields answer as 0 or empty strings.
void ChatSimSession::HandleBlock(const QJsonObject& request)
{
    emit BlockRequested(request);
    if (!server_->AnswersBlocks())
        return;
    SendJson(ChatSimMessages::BlockNotify(request.value(QStringLiteral("type")).toInt(),
                                          request.value(QStringLiteral("action")).toInt(),
                                          request.value(QStringLiteral("uid")).toInt(), 0,
                                          request.value(QStringLiteral("name")).toString(), server_->OperatorName(),
                                          request.value(QStringLiteral("msg")).toString()));
}
