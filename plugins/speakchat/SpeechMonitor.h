#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

/// What the chat reader does, as signals, for a host that shows or counts it (the demo, tests).
/// One object per loaded library, living on the thread that first asked for it (the host's main
/// thread); the worker's signals reach it queued. Reached through the library's extra export
/// "SpeakchatMonitor".
class SpeechMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* soundEffect READ SoundEffect NOTIFY SoundEffectChanged)
public:
    static SpeechMonitor* Instance();

    /// The current worker's sound effect (null while no worker exists).
    QObject* SoundEffect() const { return effect_; }
    void SetSoundEffect(QObject* effect);

signals:
    void SentenceQueued(const QString& text);
    /// `count` waiting sentences, the oldest, were dropped because the queue was full.
    void SentencesDropped(int count);
    /// `count` sentences were passed over when their turn came: they had waited longer than the
    /// reader's longest wait ("speakchat/max_wait_ms").
    void SentencesSkippedStale(int count);
    /// The worker took the sentence from the queue and starts synthesising it.
    void SynthesisStarted(const QString& text);
    /// A WAV file was written: `path` (reused for the next sentence once this one has played).
    void SentenceSynthesised(const QString& text, const QString& path, qint64 dataBytes);
    /// The sentence could not be synthesised or written (logged); it is dropped.
    void SentenceFailed(const QString& text);
    /// Playback started, `latencyMs` after the sentence was queued.
    void PlaybackStarted(const QString& text, double latencyMs);
    void PlaybackFinished(const QString& text);
    /// No sound device took the file (logged); the next sentence goes on.
    void PlaybackFailed(const QString& text);
    void SoundEffectChanged();

private:
    SpeechMonitor() = default;
    QPointer<QObject> effect_;
};
