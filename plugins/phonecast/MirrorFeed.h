#pragma once

#include <QObject>
#include <QString>

struct s_Data;

/// What the mirroring source and its wizard need of the RTMP receiver, in the receiver's own terms
/// (state numbers, packets, PCM format, the remembered wizard page). The plug-in talks to the
/// process-wide receiver through HandlerFeed(); a test hands the source or the dialog a feed of its
/// own to play known packets through the same code.
///
/// States: <= 1 not started; 2-4 starting; 5 listening (GetServerUrl known); 6 a phone is connected;
/// 7 connected and decoded data flowing.
class MirrorFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MirrorFeed() override = default;

    virtual void StartServer() = 0;
    virtual void Stop() = 0;
    virtual int GetCurrState() const = 0;
    virtual QString GetServerUrl() const = 0;
    /// Fills `data` with the next decoded packet (an empty one when none waits); false is an error.
    virtual bool GetDecodedVideoData(s_Data* data) = 0;
    virtual bool GetDecodedAudioData(s_Data* data) = 0;
    /// PCM format of the decoded sound; a rate <= 0 means no sound yet.
    virtual int GetAudioSampleRate() const = 0;
    virtual int GetAudioChannelCount() const = 0;
    virtual int GetAudioSampleSize() const = 0;
    virtual int GetUserData() const = 0;
    virtual void SetUserData(int value) = 0;

signals:
    /// The receiver's server thread has ended.
    void ThreadStop();
};

/// The process-wide receiver (Singleton<RtmpHandler>::Instance(true)) as a MirrorFeed; created on
/// first use.
MirrorFeed* HandlerFeed();
/// Deletes the feed and releases the receiver (its threads end); the library's unload hook.
void ReleaseHandlerFeed();
