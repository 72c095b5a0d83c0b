#pragma once

#include "DanmuFrameCodec.h"
#include "velmar_work_export.h"

#include <QByteArray>
#include <QJsonObject>

/// The received half of a chat connection without the socket: bytes go in as they arrive, in
/// pieces of any size, and come out one verdict at a time (see DanmuFrameCodec.h for the frame).
///
///   reader.Append(bytes);
///   for (;;) {
///       const DanmuStreamReader::Step step = reader.Next();
///       if (step.verdict == Verdict::NeedMore || step.verdict == Verdict::Broken) break;
///       ...  // Frame: step.object; Skip: step.reason
///   }
///
/// A frame whose payload cannot be used is skipped on its own and the stream goes on; a header that
/// cannot belong to a chat stream (a length past DanmuFrameCodec::kMaxPayloadSize) breaks the
/// stream: the bytes held are dropped and every later Next() says Broken until Reset(), since
/// nothing after such a header can be framed with confidence. What to do about skips and a broken
/// stream (logging, reconnecting) is the caller's business.
///
/// No I/O, no locks, no signals; one reader belongs to one thread.
class VELMAR_WORK_EXPORT DanmuStreamReader {
public:
    enum class Verdict {
        NeedMore, ///< no whole frame left in the bytes held; Append more
        Frame,    ///< one frame with a JSON object (an empty object for an empty payload)
        Skip,     ///< one frame consumed and dropped, see SkipReason
        Broken,   ///< the stream is out of step; nothing more comes out until Reset()
    };
    enum class SkipReason {
        None,
        InflateError,   ///< compressed payload zlib cannot inflate
        LengthMismatch, ///< compressed payload inflates to another length than raw_len
        BadJson,        ///< a non-empty payload that is not a JSON document
    };

    struct Step {
        Verdict verdict = Verdict::NeedMore;
        SkipReason reason = SkipReason::None;
        /// The header of the frame; for Broken, the header that broke the stream.
        DanmuPacketHead head;
        /// The payload's object (Frame only). A payload that is valid JSON but not an object (an
        /// array, say) gives an empty object, as QJsonDocument::object() does.
        QJsonObject object;
    };

    /// Adds received bytes behind those held.
    void Append(const char* data, int size);
    void Append(const QByteArray& bytes) { Append(bytes.constData(), bytes.size()); }

    /// Room for up to `size` bytes behind those held, for a source that reads into memory it is
    /// given (a socket's read(char*, qint64)): write at most `size` bytes at the returned pointer,
    /// then call CommitAppend with the count written (0 or more). Nothing else may run in between.
    char* PrepareAppend(int size);
    void CommitAppend(int written);

    /// The next verdict on the bytes held.
    Step Next();

    /// Drops every byte held and a broken state: the reader starts a new stream.
    void Reset();

    /// Bytes held and not yet cut into frames.
    int Pending() const { return buffer_.size() - offset_; }
    bool IsBroken() const { return broken_; }

private:
    /// Removes the bytes already cut; keeps the allocation unless it grew past a burst.
    void Compact();

    QByteArray buffer_;     ///< received bytes; those before offset_ are already cut
    int offset_ = 0;        ///< start of the first frame not yet cut
    int appending_at_ = -1; ///< size of buffer_ before PrepareAppend, -1 outside one
    bool broken_ = false;
    DanmuDecodeScratch scratch_; ///< payload storage reused from frame to frame
};
