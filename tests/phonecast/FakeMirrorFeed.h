#pragma once

// A receiver the test controls: its state, address, PCM format and the decoded packets it hands
// out, with a count of every fetch, so the source's and the wizard's logic run on known data.

#include "MirrorFeed.h"
#include "RtmpHandler.h"

#include <QByteArray>
#include <QColor>
#include <QtEndian>

#include <deque>

class FakeMirrorFeed : public MirrorFeed {
public:
    struct Packet {
        quint32 timestamp = 0;
        QByteArray payload;
    };

    int state = 0;
    QString url = QStringLiteral("rtmp://127.0.0.1:19350/live/Zq8mK2");
    int rate = 0, channels = 2, sampleSize = 16;
    int userData = 0;
    int starts = 0, stops = 0;
    int videoFetches = 0, audioFetches = 0;
    mutable int stateReads = 0; ///< GetCurrState calls: what a check of the receiver leaves behind
    bool failVideo = false, failAudio = false;
    /// StartServer fails as the receiver's does when its port is taken: state 1, ThreadStop queued.
    bool failStart = false;
    std::deque<Packet> video, audio;

    void StartServer() override
    {
        ++starts;
        if (failStart) {
            state = 1;
            QMetaObject::invokeMethod(this, [this] { emit ThreadStop(); }, Qt::QueuedConnection);
            return;
        }
        state = 5;
    }
    void Stop() override
    {
        ++stops;
        state = 0;
        emit ThreadStop();
    }
    int GetCurrState() const override
    {
        ++stateReads;
        return state;
    }
    QString GetServerUrl() const override { return state >= 5 ? url : QString(); }
    bool GetDecodedVideoData(s_Data* data) override { return Take(video, data, &videoFetches, failVideo); }
    bool GetDecodedAudioData(s_Data* data) override { return Take(audio, data, &audioFetches, failAudio); }
    int GetAudioSampleRate() const override { return rate; }
    int GetAudioChannelCount() const override { return channels; }
    int GetAudioSampleSize() const override { return sampleSize; }
    int GetUserData() const override { return userData; }
    void SetUserData(int value) override { userData = value; }

    /// One picture of the video payload: header (width | height << 16, little-endian), then BGRA.
    static QByteArray Picture(int width, int height, QRgb colour)
    {
        QByteArray bytes(4 + width * height * 4, Qt::Uninitialized);
        qToLittleEndian<quint32>(quint32(width) | (quint32(height) << 16), bytes.data());
        uchar* p = reinterpret_cast<uchar*>(bytes.data()) + 4;
        for (int i = 0; i < width * height; ++i, p += 4) {
            p[0] = uchar(qBlue(colour));
            p[1] = uchar(qGreen(colour));
            p[2] = uchar(qRed(colour));
            p[3] = 0xFF;
        }
        return bytes;
    }
    /// `ms` of silence-free PCM (a square wave) in the current format.
    QByteArray Pcm(int ms) const
    {
        const int frames = rate * ms / 1000;
        QByteArray bytes(frames * channels * 2, Qt::Uninitialized);
        auto* s = reinterpret_cast<qint16*>(bytes.data());
        for (int i = 0; i < frames * channels; ++i)
            s[i] = (i / channels / 20) % 2 ? 3000 : -3000;
        return bytes;
    }

private:
    static bool Take(std::deque<Packet>& queue, s_Data* data, int* fetches, bool fail)
    {
        ++*fetches;
        if (fail || !data)
            return false;
        data->Clear();
        if (queue.empty())
            return true;
        data->timestamp = queue.front().timestamp;
        data->buffer = new VariableRingBuffer;
        data->buffer->Write(reinterpret_cast<const uchar*>(queue.front().payload.constData()),
            queue.front().payload.size());
        queue.pop_front();
        return true;
    }
};
