#pragma once

#include <QImage>

#include <condition_variable>
#include <mutex>

/// One composed picture on its way to the encoder, with the time it was composed (LivePusher::NowNs).
struct PushedFrame {
    QImage image;
    qint64 composed_ns = 0;
};

/// A one-slot mailbox between the host's GUI thread and the encoder thread. Posting never waits:
/// the image is handed over as Qt's implicitly shared copy, and a frame the encoder has not taken
/// yet is replaced by the newer one (the older counts as dropped), so the freshest picture goes out
/// and the host's frame loop never blocks on the encoder. A replaced frame is usually freed on the
/// taker's thread, so the poster does not pay for giving back a picture's memory either.
class FrameMailbox {
public:
    enum class Posted { Waiting, Replaced, Closed };
    /// Leaves `frame` for the taker: Waiting when the slot was free, Replaced when a frame not yet
    /// taken gave way to it (that one is dropped), Closed when nobody takes frames (it is ignored).
    Posted Post(PushedFrame frame);
    /// Waits up to `timeoutMs` for a frame. False on time-out or once closed.
    bool Take(PushedFrame* frame, int timeoutMs);
    /// Wakes the taker and refuses frames until Reopen; drops a frame left in the slot.
    void Close();
    void Reopen();

private:
    std::mutex lock_;
    std::condition_variable posted_;
    PushedFrame slot_;
    PushedFrame given_way_; // a replaced frame, let go of by the taker instead of the poster
    bool full_ = false;
    bool closed_ = true;
};
