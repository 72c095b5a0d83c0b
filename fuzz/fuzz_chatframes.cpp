// The chat frame codec and the stream reader, fed a byte stream in chunks of fuzzed sizes.
//
// Input: the stream's bytes, then 4 bytes at the end that seed the chunk sizes (FuzzedDataProvider
// takes integers from the end). Checks: the verdicts do not depend on how the stream is cut into
// reads; a frame the codec encodes decodes to its payload again, plain and compressed.
#include "DanmuFrameCodec.h"
#include "DanmuStreamReader.h"
#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

namespace {

using Verdict = DanmuStreamReader::Verdict;

struct Seen {
    Verdict verdict;
    DanmuStreamReader::SkipReason reason;
    quint16 code;
    quint32 raw_len;
    quint32 data_len;
    quint16 type;
    QJsonObject object;

    bool operator==(const Seen& o) const
    {
        return verdict == o.verdict && reason == o.reason && code == o.code && raw_len == o.raw_len
            && data_len == o.data_len && type == o.type && object == o.object;
    }
};

/// Takes every verdict the held bytes give, up to NeedMore or Broken (which is recorded once).
void Drain(DanmuStreamReader& reader, std::vector<Seen>* seen)
{
    for (;;) {
        const DanmuStreamReader::Step step = reader.Next();
        if (step.verdict == Verdict::NeedMore)
            return;
        FUZZ_CHECK(step.verdict != Verdict::Frame || step.reason == DanmuStreamReader::SkipReason::None);
        seen->push_back({step.verdict, step.reason, step.head.code, step.head.raw_len, step.head.data_len,
                         step.head.type, step.object});
        if (step.verdict == Verdict::Broken) {
            FUZZ_CHECK(reader.IsBroken() && reader.Pending() == 0);
            FUZZ_CHECK(reader.Next().verdict == Verdict::Broken); // stays broken until Reset
            return;
        }
    }
}

/// A small generator for the chunk sizes, so that the stream bytes stay contiguous in the input.
struct Chunks {
    quint32 state;
    int Next(int left)
    {
        state = state * 1664525u + 1013904223u;
        // Mostly short reads (headers cut anywhere), sometimes long ones.
        const quint32 r = state >> 8;
        const int size = (r & 7) == 0 ? int(r % 4096) : int(r % 16);
        return qMin(left, size);
    }
};

void RoundTrip(const QByteArray& payload, quint16 type, quint16 code)
{
    const QByteArray plain = DanmuFrameCodec::Encode(type, code, payload);
    DanmuFrameCodec::Result r = DanmuFrameCodec::Decode(plain, 0);
    FUZZ_CHECK(r.status == DanmuFrameCodec::Status::Frame && r.consumed == plain.size());
    FUZZ_CHECK(r.frame.payload == payload && r.frame.head.type == type && r.frame.head.code == code);

    // raw_len 0 means a plain frame, so only a payload of at least one byte can go compressed.
    if (payload.isEmpty())
        return;
    const QByteArray packed = DanmuFrameCodec::EncodeCompressed(type, code, payload);
    DanmuDecodeScratch scratch;
    r = DanmuFrameCodec::Decode(packed, 0, &scratch);
    FUZZ_CHECK(r.status == DanmuFrameCodec::Status::Frame && r.consumed == packed.size());
    FUZZ_CHECK(r.frame.payload == payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (FuzzSupport::QuietProcess(), true);
    (void)quiet;
    FuzzedDataProvider provider(data, size);
    Chunks chunks{provider.ConsumeIntegral<quint32>()};
    const std::vector<char> bytes = provider.ConsumeRemainingBytes<char>();
    const int total = int(bytes.size());

    // The whole stream in one read.
    std::vector<Seen> whole;
    {
        DanmuStreamReader reader;
        reader.Append(bytes.data(), total);
        Drain(reader, &whole);
    }

    // The same stream in chunks, through both ways of appending.
    std::vector<Seen> cut;
    DanmuStreamReader reader;
    int at = 0;
    bool prepared = false;
    while (at < total && !reader.IsBroken()) {
        const int n = chunks.Next(total - at);
        if (prepared) {
            char* room = reader.PrepareAppend(n);
            std::memcpy(room, bytes.data() + at, size_t(n));
            reader.CommitAppend(n);
        } else {
            reader.Append(bytes.data() + at, n);
        }
        prepared = !prepared;
        at += n;
        Drain(reader, &cut);
    }
    FUZZ_CHECK(cut == whole);

    // A reset reader takes a new stream: the bytes not yet read start it.
    reader.Reset();
    FUZZ_CHECK(!reader.IsBroken() && reader.Pending() == 0);
    reader.Append(bytes.data() + at, total - at);
    std::vector<Seen> rest;
    Drain(reader, &rest);

    // Encoding the stream's bytes as a payload gives them back.
    if (total <= 64 * 1024)
        RoundTrip(QByteArray(bytes.data(), total), quint16(chunks.state), quint16(chunks.state >> 16));
    return 0;
}
