/*
 * Forwards the plug-in's calls to an owned RtmpServer and moves decoded data across that boundary.
 * Decoder threads go in through PushDecodedVideo and PushDecodedAudio, which check the payload,
 * copy it into a VariableRingBuffer of exactly its size and queue it on the server. The plug-in
 * takes it out through GetDecodedVideoData and GetDecodedAudioData, which hand ownership of that
 * buffer to the caller's s_Data.
 */
#include "RtmpHandler.h"

#include "MediaConverters.h"
#include "RtmpServer.h"

#include "LogManager.h"

QString RtmpData::client_ver_;

void s_Data::Clear()
{
    // Deleting a null pointer does nothing, so clearing an already empty packet is harmless.
    delete buffer;
    buffer = nullptr;
}

RtmpHandler::RtmpHandler()
    : server_(std::make_unique<RtmpServer>(this))
{
}

RtmpHandler::~RtmpHandler()
{
    // No thread may outlive the handler.
    server_->Stop();
}

void RtmpHandler::StartServer()
{
    server_->Start();
}

void RtmpHandler::Stop()
{
    server_->Stop();
}

int RtmpHandler::GetCurrState() const
{
    return server_->State();
}

QString RtmpHandler::GetServerUrl() const
{
    // The URL is reported only from state 5 up (listening, accepted or flowing). Before that the
    // result is an empty QString.
    return server_->State() >= 5 ? server_->Url() : QString();
}

// The packet's previous payload, if the caller left one, is released first: the packet owns it.
bool RtmpHandler::GetDecodedVideoData(s_Data* data)
{
    if (!data)
        return false;
    data->Clear();
    // When nothing is waiting, the entry's buffer is null. The packet then ends up empty rather
    // than keeping stale data.
    DecodedQueue::Entry entry = server_->PopVideo();
    data->timestamp = entry.timestamp;
    // release() gives ownership to the packet; the next Get call or Clear() frees it.
    data->buffer = entry.buffer.release();
    return true;
}

bool RtmpHandler::GetDecodedAudioData(s_Data* data)
{
    if (!data)
        return false;
    data->Clear();
    DecodedQueue::Entry entry = server_->PopAudio();
    data->timestamp = entry.timestamp;
    data->buffer = entry.buffer.release();
    return true;
}

int RtmpHandler::GetAudioSampleRate() const
{
    return server_->AudioSampleRate();
}

int RtmpHandler::GetAudioChannelCount() const
{
    return server_->AudioChannelCount();
}

int RtmpHandler::GetAudioSampleSize() const
{
    return server_->AudioSampleSize();
}

int RtmpHandler::GetUserData() const
{
    return user_data_;
}

void RtmpHandler::SetUserData(int value)
{
    user_data_ = value;
}

void RtmpHandler::SetAudioFormat(int sampleRate, int channelCount, int sampleSize)
{
    server_->SetAudioFormat(sampleRate, channelCount, sampleSize);
}

void RtmpHandler::PushDecodedVideo(quint32 timestamp, const uchar* payload, long n)
{
    // The header's size is checked before anything is allocated, and the length must match it.
    if (!payload || n < 4) {
        Singleton<LogManager>::Instance(true)->ToFile("RtmpHandler::PushDecodedVideo payload of %ld bytes refused", n);
        return;
    }
    // The header is little-endian. For example, bytes 80 07 38 04 give 0x04380780, so width 0x0780
    // = 1920 and height 0x0438 = 1080. The quint32 cast keeps the top byte's shift out of signed
    // int.
    const quint32 header = payload[0] | (payload[1] << 8) | (payload[2] << 16) | (quint32(payload[3]) << 24);
    const int width = static_cast<int>(header & 0xFFFF);
    const int height = static_cast<int>(header >> 16);
    // The size check runs first, so the product is only formed for an allowed size. It is taken in
    // long; for 1920x1080 the length must be 4 + 1920*1080*4 = 8294404.
    if (!PictureSizeAllowed(width, height) || n != 4 + static_cast<long>(width) * height * 4) {
        Singleton<LogManager>::Instance(true)->ToFile(
            "RtmpHandler::PushDecodedVideo picture %dx%d with %ld payload bytes refused", width, height, n);
        return;
    }
    auto buffer = std::make_unique<VariableRingBuffer>(n);
    buffer->Write(payload, n);
    server_->PushVideo(timestamp, std::move(buffer));
}

void RtmpHandler::PushDecodedAudio(quint32 timestamp, const uchar* pcm, long n)
{
    // Empty or null PCM is dropped without a log line.
    if (!pcm || n <= 0)
        return;
    auto buffer = std::make_unique<VariableRingBuffer>(n);
    buffer->Write(pcm, n);
    server_->PushAudio(timestamp, std::move(buffer));
}
