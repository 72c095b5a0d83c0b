#pragma once

#include "Singleton.h"
#include "SpeechItem.h"

#include <QList>
#include <QMutex>
#include <QString>

class TTSThread;

/// The process's speech queue and its worker (Singleton<VoiceHandle>): created on first use by a
/// source, the dialog or a chat slot, on the host's main thread; deleted when a source goes or the
/// library unloads, which stops the worker and waits for it. The queue is bounded
/// (SpeakchatSettings::QueueLimit): when full, the oldest waiting chat lines make room (gifts only
/// when no chat line waits); gifts are spoken before chat lines; sentences that waited longer than
/// SpeakchatSettings::MaxWaitMs are passed over when their turn comes (SpeechQueue).
class VoiceHandle : public Singleton<VoiceHandle> {
public:
    VoiceHandle();
    ~VoiceHandle() override;

    /// Queues one sentence (any thread).
    void Enqueue(const QString& text, int voice, int speed, SpeechKind kind = SpeechKind::Chat);

    TTSThread* Worker() const { return worker_; }
    int QueueLimit() const { return limit_; }
    /// Sentences waiting now.
    int Waiting();

private:
    QList<SpeechItem*> queue_; ///< owned items, oldest first
    QMutex mutex_;             ///< guards queue_ and drop_burst_
    /// Drops happened and the queue has not been down to half its limit since: one log line per burst.
    bool drop_burst_ = false;
    int limit_;
    TTSThread* worker_ = nullptr; ///< owned
};
