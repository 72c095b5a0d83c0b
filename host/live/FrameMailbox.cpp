/*
 * Hands composed frames from one poster thread to one taker through a single slot under a mutex,
 * with a condition variable waking the taker. Frames are moved out under the lock and released
 * after it.
 */
#include "FrameMailbox.h"

#include <chrono>

FrameMailbox::Posted FrameMailbox::Post(PushedFrame frame)
{
    PushedFrame replaced; // released outside the lock
    bool wasFree = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (closed_)
            return Posted::Closed;
        wasFree = !full_;
        // Only one replaced frame is parked for the taker. If one is still parked, the poster
        // releases this one itself after the lock.
        if (full_ && given_way_.image.isNull())
            given_way_ = std::move(slot_);
        else
            replaced = std::move(slot_);
        slot_ = std::move(frame);
        full_ = true;
    }
    posted_.notify_one();
    return wasFree ? Posted::Waiting : Posted::Replaced;
}

bool FrameMailbox::Take(PushedFrame* frame, int timeoutMs)
{
    PushedFrame givenWay; // released here, after the lock
    std::unique_lock<std::mutex> guard(lock_);
    // givenWay is declared before the guard, so it is destroyed after the lock is released.
    givenWay = std::move(given_way_);
    given_way_ = PushedFrame();
    posted_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return full_ || closed_; });
    if (closed_ || !full_)
        return false;
    *frame = std::move(slot_);
    slot_ = PushedFrame();
    full_ = false;
    return true;
}

void FrameMailbox::Close()
{
    PushedFrame left;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        // The left frame is freed when this scope ends, after the lock.
        left = std::move(slot_);
        given_way_ = PushedFrame();
        slot_ = PushedFrame();
        full_ = false;
    }
    posted_.notify_all();
}

void FrameMailbox::Reopen()
{
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = false;
}
