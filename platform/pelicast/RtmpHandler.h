#pragma once

#include "Pelicast.h"
#include "VariableRingBuffer.h"

#include "Singleton.h"

#include <QObject>
#include <QString>

#include <memory>

/// One decoded packet handed to the plug-in: a time stamp in milliseconds of the stream's clock and
/// the payload. Video payload: pictures, each a 4-byte little-endian header (width | height << 16)
/// then width*height*4 bytes BGRA, rows top to bottom. Audio payload: PCM in the handler's format.
struct PELICAST_API s_Data {
    quint32 timestamp = 0;
    VariableRingBuffer* buffer = nullptr;  // owned by the packet until Clear()

    /// Releases the payload (safe to call twice).
    void Clear();
};

/// Process-wide facts about the current connection.
struct PELICAST_API RtmpData {
    /// Phone type ("Android"/"iOS") of the connection, set by the plug-in when it first sees one.
    static QString client_ver_;
};

class RtmpServer;

/// The phone-mirroring receiver: an RTMP server on this computer that one phone at a time pushes
/// H.264 + AAC to; decoded pictures and sound wait in bounded queues for the plug-in.
/// Created through Singleton<RtmpHandler>::Instance(true); driven from the GUI thread.
///
/// States (GetCurrState): 0 never started, 1 stopped or failed to start; 2-4 starting (2 settings
/// read, 3 address chosen, 4 port open); 5 listening (GetServerUrl known); 6 a phone's push was
/// accepted; 7 connected and decoded data flowing. Back to 5 when the phone is gone, once none of its
/// data is left in the queues.
class PELICAST_API RtmpHandler : public QObject, public Singleton<RtmpHandler> {
    Q_OBJECT
public:
    RtmpHandler();
    ~RtmpHandler() override;

    void StartServer();
    void Stop();
    int GetCurrState() const;
    QString GetServerUrl() const;

    /// Fill the packet with the next decoded data (one picture, or one run of PCM); an empty packet
    /// (null buffer) when none is waiting. A payload the packet still held is released first. False
    /// only for a null packet.
    bool GetDecodedVideoData(s_Data* data);
    bool GetDecodedAudioData(s_Data* data);

    int GetAudioSampleRate() const;
    int GetAudioChannelCount() const;
    int GetAudioSampleSize() const;

    int GetUserData() const;
    void SetUserData(int value);

    // Decoder side: the server's threads hand decoded data over through these (a test may feed known
    // data the same way). Queues are bounded: the oldest pictures go first when the consumer falls
    // behind; sound is never dropped without a log line.
    void SetAudioFormat(int sampleRate, int channelCount, int sampleSize);
    void PushDecodedVideo(quint32 timestamp, const uchar* payload, long n);
    void PushDecodedAudio(quint32 timestamp, const uchar* pcm, long n);

signals:
    /// The server thread has ended (after Stop() or a fatal server error).
    void ThreadStop();
    /// The state went from `from` to `to`. Every change is reported, however short the state was
    /// held, in the order the changes were made, always on the handler's thread and after the change
    /// (so GetCurrState() may already tell a later state).
    void StateChanged(int from, int to);

private:
    std::unique_ptr<RtmpServer> server_;
    int user_data_ = 0;
};
