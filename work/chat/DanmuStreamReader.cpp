#include "DanmuStreamReader.h"

#include <QJsonDocument>

#include <cstring>

namespace {

/// Largest buffer allocation kept once every byte is cut; a burst past it gives its memory back.
constexpr int kKeptBufferCapacity = 1 << 20;

/// Smallest allocation made when the buffer has to grow, so that a busy room's reads land in one
/// block kept from read to read instead of a fresh one per read.
constexpr int kMinimumGrowth = 64 * 1024;

} // namespace

void DanmuStreamReader::Append(const char* data, int size)
{
    if (size <= 0)
        return;
    char* at = PrepareAppend(size);
    std::memcpy(at, data, size_t(size));
    CommitAppend(size);
}

char* DanmuStreamReader::PrepareAppend(int size)
{
    Q_ASSERT(appending_at_ < 0);
    Q_ASSERT(size >= 0);
    if (offset_ > 0)
        Compact();
    const int kept = buffer_.size();
    if (buffer_.capacity() < kept + size)
        buffer_.reserve(qMax(kept + size, qMax(kMinimumGrowth, 2 * buffer_.capacity())));
    buffer_.resize(kept + size);
    appending_at_ = kept;
    return buffer_.data() + kept;
}

void DanmuStreamReader::CommitAppend(int written)
{
    Q_ASSERT(appending_at_ >= 0);
    const int room = buffer_.size() - appending_at_;
    buffer_.resize(appending_at_ + qBound(0, written, room));
    appending_at_ = -1;
    // Bytes after a broken header belong to no frame either.
    if (broken_)
        buffer_.resize(0);
}

DanmuStreamReader::Step DanmuStreamReader::Next()
{
    Step step;
    if (broken_) {
        step.verdict = Verdict::Broken;
        return step;
    }
    // The cut's payload may live in scratch_ or in buffer_; it goes out of scope before the
    // next cut so that the scratch storage is reused, not copied.
    const DanmuFrameCodec::Result cut = DanmuFrameCodec::Decode(buffer_, offset_, &scratch_);
    step.head = cut.frame.head;
    switch (cut.status) {
    case DanmuFrameCodec::Status::NeedMore:
        if (offset_ > 0)
            Compact();
        return step;
    case DanmuFrameCodec::Status::Oversize:
        broken_ = true;
        buffer_.clear();
        offset_ = 0;
        step.verdict = Verdict::Broken;
        return step;
    case DanmuFrameCodec::Status::InflateError:
        offset_ += cut.consumed;
        step.verdict = Verdict::Skip;
        step.reason = SkipReason::InflateError;
        return step;
    case DanmuFrameCodec::Status::LengthMismatch:
        offset_ += cut.consumed;
        step.verdict = Verdict::Skip;
        step.reason = SkipReason::LengthMismatch;
        return step;
    case DanmuFrameCodec::Status::Frame:
        break;
    }
    offset_ += cut.consumed;
    const QJsonDocument doc = QJsonDocument::fromJson(cut.frame.payload);
    if (doc.isNull() && cut.frame.head.data_len > 0) {
        step.verdict = Verdict::Skip;
        step.reason = SkipReason::BadJson;
        return step;
    }
    step.verdict = Verdict::Frame;
    step.object = doc.object();
    return step;
}

void DanmuStreamReader::Reset()
{
    Q_ASSERT(appending_at_ < 0);
    buffer_.clear();
    offset_ = 0;
    broken_ = false;
}

void DanmuStreamReader::Compact()
{
    if (offset_ == buffer_.size()) {
        if (buffer_.capacity() > kKeptBufferCapacity)
            buffer_.clear();
        else
            buffer_.resize(0); // keeps the reserved allocation
    } else {
        buffer_.remove(0, offset_);
    }
    offset_ = 0;
}
