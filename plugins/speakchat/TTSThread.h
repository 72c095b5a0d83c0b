#pragma once

#include "SpeechItem.h"

#include <QList>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

/// The speech worker: takes sentences from the handle's queue (which it shares, not owns, under
/// the handle's mutex), one at a time, and speaks them. It ends cooperatively: RequestStop sets a
/// flag that the loop checks between steps and wakes any wait, then the owner waits for the thread;
/// the thread is never terminated while it may hold the queue's lock or a speech session.
class TTSThread : public QThread {
    Q_OBJECT
public:
    /// Longest pause between two looks at the queue.
    static constexpr int kPollMs = 100;

    TTSThread(QList<SpeechItem*>* queue, QMutex* mutex, QObject* parent = nullptr);
    ~TTSThread() override;

    /// The dialog's voice list, in voice-index order.
    virtual QStringList VoiceDescriptions() const = 0;
    /// Stops the sentence being played (if any).
    virtual void StopPlayback() = 0;

    /// Asks the loop to end; returns at once (wait() for the end).
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    /// Wakes the loop early (a sentence was queued); the caller holds the queue's mutex.
    void WakeLocked() { wake_.wakeAll(); }
    /// Wakes the loop early (playback ended); takes the queue's mutex.
    void Wake();
    /// Sentences (not the trial) that waited longer than this when their turn comes are passed
    /// over; 0 keeps all.
    /// Set before start().
    void SetMaxWaitMs(int ms) { max_wait_ns_ = qint64(ms) * 1000000; }

protected:
    void run() override = 0;
    /// True while a sentence is being played or about to be: the next one must wait.
    virtual bool IsBusy() const = 0;
    /// Waits (woken early by Wake) until a sentence can start - the queue holds one and nothing
    /// plays - and moves the next one (SpeechQueue::NextIndex) into `item`, passing over (and
    /// reporting) sentences that waited too long; false when asked to stop.
    bool TakeNext(SpeechItem* item);
    /// Sleeps `ms`; false (early) when asked to stop.
    bool Pause(int ms);
    /// One more measure of the time from taking a sentence to the start of its sound (synthesis,
    /// file, device): a sentence is passed over when its wait plus this lead would exceed the
    /// longest wait, so that what is heard is never older than that. Any thread.
    void NoteLead(qint64 ns);
    /// The wait after which a chat line is passed over now; 0 = never.
    qint64 StaleAfterNs() const;

private:
    QList<SpeechItem*>* queue_;
    QMutex* mutex_;
    QWaitCondition wake_;
    std::atomic<bool> stop_{false};
    qint64 max_wait_ns_ = 0;
    std::atomic<qint64> lead_ns_{0}; ///< smoothed NoteLead measures
};
