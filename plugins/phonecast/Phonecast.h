#pragma once

#include "OBSApi.h"
#include "RtmpHandler.h"

#include <QMutex>
#include <QObject>
#include <QElapsedTimer>
#include <QTimer>

#include <deque>
#include <memory>
#include <utility>

class MirrorFeed;
class QAudioOutput;
class QIODevice;

/// The phone-mirroring scene source (class "Phonecast"): shows the pictures a phone pushes to the
/// RTMP receiver and plays its sound, or the default image while no phone casts. ImageSource first,
/// QObject second.
///
/// A poll timer (every few milliseconds) drives it on the host's main
/// thread: while the receiver is in state 7 it starts the sound output once per stream (the host's
/// AudioSink when it installed one, else the default sound device), writes the decoded sound, and
/// shows the newest decoded picture once the sound has caught up with it (pictures wait for the
/// audio clock). Leaving state 7 returns it to the default image once.
class Phonecast : public ImageSource, public QObject {
public:
    /// `data` is the source's settings element (the "data" child of its configuration element),
    /// owned by the host. `feed` is the receiver (HandlerFeed() when null); it outlives the source.
    explicit Phonecast(XElement* data, MirrorFeed* feed = nullptr);
    ~Phonecast() override;

    void Tick(float seconds) override;
    void Render(const Vect2& pos, const Vect2& size) override;
    Vect2 GetSize() const override;
    void UpdateSettings() override;
    void VelmarEndScene(bool ending) override;

    /// One pass of the poll timer.
    void Poll();
    /// Creates the sound output in the receiver's PCM format; false (receiver stopped, warning
    /// shown) when the default output device does not take it.
    bool StartAudio();
    /// Takes all decoded sound waiting and writes as much as the output has room for; the rest waits
    /// for a later pass, and what waits beyond kMaxSoundBacklogMs is dropped oldest first (counted).
    /// The audio clock moves once a packet is written or dropped. Returns whether the audio clock is
    /// set; false also on a fetch error.
    bool PlayAudio();
    /// Takes every video packet whose time stamp `audioClock` has reached and shows the newest of
    /// their pictures; the first packet still ahead of the clock is held (not fetched again). False
    /// only on a fetch error.
    bool ShowVideo(quint32 audioClock);

    // What the source holds, for the host's tools and tests.
    Texture* CurrentTexture() const { return texture_; }
    quint32 AudioClock() const { return audio_clock_; }
    QAudioOutput* AudioOutput() const { return audio_output_; }
    bool VideoHeld() const { return video_held_; }
    bool AudioHeld() const { return audio_held_; }
    bool Polling() const { return poll_timer_.isActive(); }
    /// Pictures uploaded to the texture since construction.
    quint64 PicturesShown() const { return pictures_shown_; }
    /// Sound bytes written to the output device since construction.
    qint64 AudioBytesWritten() const { return audio_bytes_written_; }
    /// Sound bytes dropped as late since construction (the output had no room and newer sound came).
    qint64 AudioBytesDropped() const { return audio_bytes_dropped_; }
    /// Sound bytes taken from the receiver and waiting for room in the output.
    qint64 AudioBytesWaiting() const { return audio_waiting_bytes_; }
    /// Sound bytes the output devices have played since construction (from their processed time).
    qint64 AudioBytesPlayed() const;

private:
    /// The receiver's thread has ended. After a session it had served (it was listening), the item
    /// goes back to the scene, which makes the source anew; a receiver that never came up (its port
    /// taken) leaves the default image showing, so the source neither goes blank nor restarts in a loop.
    void HandleMirroringEnded();
    /// The scene item whose source this is (whatever the user named it), or null.
    SceneItem* OwnItem() const;
    /// Back to the default image after a stream (once per stream end).
    void ShowDefault();
    /// Ends the per-stream state: sound output, held packets, audio clock.
    void EndStream();
    void DeleteAudioOutput();
    /// Hands whole frames of `bytes` to the host's sink; the bytes taken.
    qint64 WriteToSink(const char* data, long bytes);
    qint64 AudioBytesPlayedNow() const;
    /// The element that holds the settings element (the scene item's), or null.
    XElement* ConfigElement() const;
    /// Writes "cx" and "cy" (integers) on the configuration element.
    void WriteItemSize(XElement* element) const;
    /// Moves this source's scene item to the top and re-reads it.
    void LiftSceneItem();
    void UploadPicture(const QByteArray& pixels, int width, int height, quint32 timestamp);
    /// Writes waiting sound, oldest first, while the output has room.
    void WriteWaitingSound();
    /// Drops waiting sound beyond kMaxSoundBacklogMs, oldest first, and logs it (once a second).
    void DropLateSound();
    void AdvanceAudioClock(quint32 stamp);
    /// Reads the pictures of a video payload, keeping the last complete one in *picture.
    static void ReadNewestPicture(VariableRingBuffer* buffer, QByteArray* picture, int* width, int* height,
        quint32* stamp, quint32 packetStamp);

    XElement* data_;
    MirrorFeed* feed_;
    Texture* texture_ = nullptr; ///< from GS->CreateTexture; deleted here
    BitmapImage default_image_;
    Vect2 size_;
    mutable QMutex video_lock_;

    s_Data video_packet_;
    bool video_held_ = false;
    QAudioOutput* audio_output_ = nullptr; ///< deleted here
    QIODevice* audio_device_ = nullptr;    ///< owned by audio_output_
    /// The sound goes to the host's AudioSink (installed for this source) instead of a device.
    bool audio_to_sink_ = false;
    /// No sound output could be opened for this cast (the sound server went away, or went and came
    /// back, which the sound backend does not follow): the sound is taken and counted as dropped,
    /// and its time stamps alone pace the pictures.
    bool audio_unheard_ = false;
    PcmFormat sink_format_;
    qint64 sink_bytes_played_ = 0;
    s_Data audio_packet_; ///< the fetch slot; its payload moves to audio_waiting_
    bool audio_held_ = false; ///< sound waits for room in the output
    /// Sound taken from the receiver, not yet written: time stamp and the rest of the payload.
    std::deque<std::pair<quint32, std::unique_ptr<VariableRingBuffer>>> audio_waiting_;
    qint64 audio_waiting_bytes_ = 0;
    qint64 audio_bytes_dropped_ = 0;
    qint64 audio_bytes_dropped_unlogged_ = 0;
    QElapsedTimer audio_drop_logged_;
    quint32 audio_clock_ = 0; ///< time stamp of the last sound packet written, 0 = none yet
    QTimer poll_timer_;
    bool audio_started_ = false;
    bool default_shown_ = false;
    bool receiver_listened_ = false; ///< the receiver was listening at some point of this source's life

    quint64 pictures_shown_ = 0;
    qint64 audio_bytes_written_ = 0;
    int audio_bytes_per_second_ = 0;
    int audio_frame_bytes_ = 0;
    qint64 audio_bytes_played_before_ = 0; ///< by the outputs already deleted
};
