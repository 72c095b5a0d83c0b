#pragma once

// What a plug-in reads from the receiver's queues, read as it would: pictures (a 4-byte header,
// width | height << 16, little-endian, then width × height BGRA pixels) and sound bytes.

#include "RtmpHandler.h"
#include "VariableRingBuffer.h"

#include <QByteArray>

struct DecodedPicture {
    int width = 0;
    int height = 0;
    QByteArray bgra;
};

/// Reads the next picture of a video payload into *picture. False when the payload holds no whole
/// picture there (then *picture is left null).
inline bool ReadPicture(VariableRingBuffer* payload, DecodedPicture* picture)
{
    *picture = DecodedPicture();
    uchar header[4];
    uchar* at = header;
    if (payload->Read(&at, 4) != 4)
        return false;
    const quint32 h = header[0] | (header[1] << 8) | (header[2] << 16) | (quint32(header[3]) << 24);
    DecodedPicture read;
    read.width = int(h & 0xFFFF);
    read.height = int(h >> 16);
    read.bgra.resize(read.width * read.height * 4);
    uchar* pixels = reinterpret_cast<uchar*>(read.bgra.data());
    if (payload->Read(&pixels, read.bgra.size()) != read.bgra.size())
        return false;
    *picture = read;
    return true;
}

/// Takes every sound packet waiting (at most 1000), reading each one's bytes; how many there were.
inline long TakeSoundBytes(RtmpHandler* handler)
{
    long bytes = 0;
    for (int i = 0; i < 1000; ++i) {
        s_Data packet;
        if (!handler->GetDecodedAudioData(&packet) || !packet.buffer)
            break;
        QByteArray pcm(int(packet.buffer->GetReadableSize()), Qt::Uninitialized);
        uchar* at = reinterpret_cast<uchar*>(pcm.data());
        bytes += packet.buffer->ReadAll(&at);
        packet.Clear();
    }
    return bytes;
}
