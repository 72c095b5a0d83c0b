#pragma once
// A clock for tests of the running agent and tunnel server: real time, plus whatever the test
// moved it on by. Bytes keep flowing at their real pace while time-outs and the one- and
// five-second reports come as soon as the test jumps past them.

#include "osthread.h"
#include "tunnelclock.h"

#include <atomic>

class JumpClock final : public TunnelClock
{
public:
    uint64_t Milliseconds() const override { return OSThread::Milliseconds() + offset_.load(); }
    /// Moves the clock on at once, for every thread that reads it.
    void Advance(uint64_t ms) { offset_ += ms; }

private:
    std::atomic<uint64_t> offset_{0};
};
