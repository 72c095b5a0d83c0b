#pragma once

#include "MscLibrary.h"
#include "TTSThread.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <vector>

class AudioSink;
class QSoundEffect;

/// The worker that speaks through the msc speech library: each sentence becomes a WAV file
/// ("tts<counter>.wav" in SpeakchatSettings::WavFolder(), a new number per sentence, the file
/// deleted once played) and is played with a QSoundEffect.
///
/// Synthesis and file writing run on the worker thread. The sound effects belong to the thread that
/// built the worker (the host's main thread): the worker hands each file over through a queued call
/// and waits for the end of playback before taking the next sentence. When the host installed an
/// AudioSink for the live sources (a host that mixes their sound itself), the file's sound goes to
/// the sinks instead and the sentence counts as playing for its duration. The sound effects, and with
/// them any connection to a sound server, are made only when a sentence first goes to the sound
/// device: a host that mixes the sound never opens one. Without a sound device the sentence is still
/// synthesised and the failure to play is logged.
class IFlytekThread : public TTSThread {
    Q_OBJECT
public:
    /// Names tried per sentence before it is dropped (a read-only folder must not spin).
    static constexpr int kMaxFileAttempts = 100;
    /// Time the sound device has to start playing a file before the sentence counts as not played.
    static constexpr int kStartTimeoutMs = 3000;
    /// A started sentence counts as played this long after its duration even when the sound
    /// device does not report the end (the effect is then stopped).
    static constexpr int kEndMarginMs = 400;

    IFlytekThread(QList<SpeechItem*>* queue, QMutex* mutex, QObject* parent = nullptr);
    ~IFlytekThread() override;

    QStringList VoiceDescriptions() const override { return Descriptions(); }
    void StopPlayback() override;

    /// The 15 voices the dialog offers.
    static QStringList Descriptions();
    /// The library's voice names by index (17: the dialog's 15 and two English voices).
    static QStringList VoiceNames();
    /// The session parameters of one sentence.
    static QByteArray SessionParams(const QString& voiceName, int speed);

    /// The sound effect of the current (or last) sentence played on the sound device, null before
    /// the first; lives on the thread that built the worker.
    QSoundEffect* SoundEffect() const { return effect_; }

protected:
    void run() override;
    bool IsBusy() const override { return busy_.load(); }

private:
    /// Synthesises `text` (GBK) into the open `file`, which it closes. 0 or the library's error code
    /// (-1 for missing arguments or when asked to stop).
    int TextToSpeech(const QByteArray& text, FILE* file, const QByteArray& params, qint64* dataBytes);
    /// Opens the WAV file of the counter, moving to the next name on failure, at most
    /// kMaxFileAttempts names. Null when none could be created.
    FILE* OpenWav(QString* path);
    static int NextFileNumber();
    void SpeakOne(const SpeechItem& item);

    // Main thread: playback of one file.
    /// Makes the two sound effects on first use (the sound device's first sentence).
    void MakeSoundEffects();
    void StartPlayback(const QString& text, const QString& path, qint64 queued_at_ns, qint64 taken_at_ns,
                       qint64 dataBytes);
    /// Hands the sentence's sound to the host's sinks instead of the sound device.
    void PlayToSinks(const std::vector<AudioSink*>& sinks, const QString& text, const QString& path,
                     qint64 queued_at_ns, qint64 taken_at_ns);
    void EndPlayback();
    /// Logs, once per worker, that sentences are not heard.
    void ReportNoDevice();
    void HandlePlayingChanged();
    void HandleStatusChanged();
    void HandlePlayTimeout();

    QSoundEffect* effects_[2] = {};  ///< owned, made on first use; used in turn, one per sentence
    QSoundEffect* effect_ = nullptr; ///< the one of the current sentence (null before the first)
    QStringList voice_names_;
    QString folder_;
    int file_counter_; ///< number of the next WAV file's name; worker thread only
    MscLibrary msc_;
    std::atomic<bool> busy_{false}; ///< set by the worker before it hands over a file, cleared when played

    // Main-thread state of the sentence being played.
    QString playing_text_;
    QString playing_path_; ///< the file being played; deleted when its playback ends
    qint64 playing_queued_at_ns_ = 0;
    qint64 playing_taken_at_ns_ = 0;
    bool playback_started_ = false;
    bool sink_playback_ = false; ///< the current sentence went to the host's sinks
    bool no_device_logged_ = false;
    int play_limit_ms_ = 0; ///< the file's duration and kEndMarginMs
    QTimer play_timer_;     ///< start time-out, then the longest a started sentence may play
};
