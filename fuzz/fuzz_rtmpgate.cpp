// The phone receiver's stream-key gate (RtmpPublishGate), the only reader of a client's RTMP chunks.
//
// Input: one byte that picks the size of the reads (0: all at once, n: n bytes a read), then the
// bytes a client sends after its handshake (the target sends a fixed C0, C1 and C2 first). The gate
// knows application "live" and key "0123456789abcdef0123456789abcdef" (the seeds hold them).
//
// Checks, on what leaves the gate read by the decoder's own rules (tests/pelicast/FfmpegChunkRules.h):
// it reads without error, ends on a whole chunk and holds no unfinished message; it is the gate's
// Set Chunk Size and then exactly the messages the gate let through (type, time stamp, payload), in
// order; before a command naming "publish" and the key only control messages and commands appear;
// and the payload it hands on before accepting stays within its byte limit.
#include "FfmpegChunkRules.h"
#include "FuzzSupport.h"
#include "RtmpPublishGate.h"

#include <algorithm>

namespace {

const QByteArray kKey = "0123456789abcdef0123456789abcdef";

// A command that names "publish" and holds the key, however its strings are encoded.
bool PublishWithKey(const FfmpegChunkRules::Message& m)
{
    return m.type == 20 && m.payload.contains("publish") && m.payload.contains(kKey);
}

bool BeforePublishType(int type)
{
    return (type >= 3 && type <= 6) || type == 20;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::QuietProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    const int step = data[0] == 0 ? int(size) : data[0];
    QByteArray bytes(1, '\x03');
    bytes += QByteArray(1536, '\x01') + QByteArray(1536, '\x02');
    bytes.append(reinterpret_cast<const char*>(data + 1), int(size - 1));

    RtmpPublishGate gate("live", kKey);
    QList<RtmpMessage> passed;
    gate.SetPassedLog(&passed);
    QByteArray output;
    for (int at = 0; at < bytes.size() && gate.GetVerdict() != RtmpPublishGate::Verdict::Refused; at += step) {
        gate.Feed(bytes.constData() + at, std::min(step, bytes.size() - at));
        output += gate.TakeOutput();
    }

    const FfmpegChunkRules::Reading reading = FfmpegChunkRules::Read(output);
    FUZZ_CHECK(reading.error.isEmpty());
    FUZZ_CHECK(reading.leftover == 0);
    FUZZ_CHECK(!reading.unfinished);
    FUZZ_CHECK(output.left(FfmpegChunkRules::kHandshakeBytes) == bytes.left(FfmpegChunkRules::kHandshakeBytes));
    if (reading.messages.isEmpty()) {
        FUZZ_CHECK(passed.isEmpty());
        return 0;
    }
    // The gate's own chunk size first, then what it let through, one for one.
    FUZZ_CHECK(reading.messages[0].type == 1);
    FUZZ_CHECK(reading.messages.size() == passed.size() + 1);
    bool published = false;
    qint64 payloadBeforePublish = 0;
    for (int i = 0; i < passed.size(); ++i) {
        const FfmpegChunkRules::Message& m = reading.messages[i + 1];
        FUZZ_CHECK(m.type == passed[i].type && m.timestamp == passed[i].timestamp && m.payload == passed[i].payload);
        FUZZ_CHECK(m.type != 1 && m.type != 2); // read by the gate, never handed on
        if (!published) {
            FUZZ_CHECK(BeforePublishType(m.type));
            payloadBeforePublish += m.payload.size();
        }
        published = published || PublishWithKey(m);
    }
    FUZZ_CHECK(payloadBeforePublish <= RtmpPublishGate::kMaxBytesBeforePublish);
    return 0;
}
