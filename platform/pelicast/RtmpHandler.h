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
/// States (GetCurrState): 0/1 not started; 2-4 starting; 5 listening (GetServerUrl known);
/// 6 a phone is connected; 7 connected and decoded data flowing.
class PELICAST_API RtmpHandler : public QObject, public Singleton<RtmpHandler> {
    Q_OBJECT
public:
    RtmpHandler();
    ~RtmpHandler() override;

    void StartServer();
    void Stop();
    int GetCurrState() const;
    QString GetServerUrl() const;

    /// Fill the packet with the next decoded data; an empty packet (null or empty buffer) when none
    /// is waiting. False is an error (no server / bad argument).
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

private:
    std::unique_ptr<RtmpServer> m_server;
    int m_userData = 0;
};
