#include "RtmpHandler.h"

#include "MediaConverters.h"
#include "RtmpServer.h"

#include "LogManager.h"

QString RtmpData::client_ver_;

void s_Data::Clear()
{
    delete buffer;
    buffer = nullptr;
}

RtmpHandler::RtmpHandler()
    : m_server(std::make_unique<RtmpServer>(this))
{
}

RtmpHandler::~RtmpHandler()
{
    // No thread may outlive the handler.
    m_server->Stop();
}

void RtmpHandler::StartServer()
{
    m_server->Start();
}

void RtmpHandler::Stop()
{
    m_server->Stop();
}

int RtmpHandler::GetCurrState() const
{
    return m_server->State();
}

QString RtmpHandler::GetServerUrl() const
{
    return m_server->State() >= 5 ? m_server->Url() : QString();
}

// The packet's previous payload, if the caller left one, is released first: the packet owns it.
bool RtmpHandler::GetDecodedVideoData(s_Data* data)
{
    if (!data)
        return false;
    data->Clear();
    DecodedQueue::Entry entry = m_server->PopVideo();
    data->timestamp = entry.timestamp;
    data->buffer = entry.buffer.release();
    return true;
}

bool RtmpHandler::GetDecodedAudioData(s_Data* data)
{
    if (!data)
        return false;
    data->Clear();
    DecodedQueue::Entry entry = m_server->PopAudio();
    data->timestamp = entry.timestamp;
    data->buffer = entry.buffer.release();
    return true;
}

int RtmpHandler::GetAudioSampleRate() const
{
    return m_server->AudioSampleRate();
}

int RtmpHandler::GetAudioChannelCount() const
{
    return m_server->AudioChannelCount();
}

int RtmpHandler::GetAudioSampleSize() const
{
    return m_server->AudioSampleSize();
}

int RtmpHandler::GetUserData() const
{
    return m_userData;
}

void RtmpHandler::SetUserData(int value)
{
    m_userData = value;
}

void RtmpHandler::SetAudioFormat(int sampleRate, int channelCount, int sampleSize)
{
    m_server->SetAudioFormat(sampleRate, channelCount, sampleSize);
}

void RtmpHandler::PushDecodedVideo(quint32 timestamp, const uchar* payload, long n)
{
    // The header's size is checked before anything is allocated, and the length must match it.
    if (!payload || n < 4) {
        Singleton<LogManager>::Instance(true)->ToFile("RtmpHandler::PushDecodedVideo payload of %ld bytes refused", n);
        return;
    }
    const quint32 header = payload[0] | (payload[1] << 8) | (payload[2] << 16) | (quint32(payload[3]) << 24);
    const int width = static_cast<int>(header & 0xFFFF);
    const int height = static_cast<int>(header >> 16);
    if (!PictureSizeAllowed(width, height) || n != 4 + static_cast<long>(width) * height * 4) {
        Singleton<LogManager>::Instance(true)->ToFile(
            "RtmpHandler::PushDecodedVideo picture %dx%d with %ld payload bytes refused", width, height, n);
        return;
    }
    auto buffer = std::make_unique<VariableRingBuffer>(n);
    buffer->Write(payload, n);
    m_server->PushVideo(timestamp, std::move(buffer));
}

void RtmpHandler::PushDecodedAudio(quint32 timestamp, const uchar* pcm, long n)
{
    if (!pcm || n <= 0)
        return;
    auto buffer = std::make_unique<VariableRingBuffer>(n);
    buffer->Write(pcm, n);
    m_server->PushAudio(timestamp, std::move(buffer));
}
