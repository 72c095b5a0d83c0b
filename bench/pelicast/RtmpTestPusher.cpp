/*
 * Pushes a synthetic live stream to an RTMP URL as FLV, with libx264 video and AAC sine-tone
 * audio, paced in real time at the configured frame rate. Each picture carries its frame number as
 * a row of sixteen black or white luma blocks; ReadMark recovers that number from a decoded BGRA
 * picture. Run does all the encoding and sending on the calling thread, stops early when cancel_
 * is set, and keeps the thread's CPU time in cpu_seconds_. sent_at_ has one atomic slot per frame,
 * which Run fills with Now() as each picture's packet is written and SentAt reads.
 */
#include "RtmpTestPusher.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <sys/resource.h>

#include <cmath>
#include <thread>

namespace {

// The number's marks: kBits blocks of kBlock x kBlock pixels in a row, aligned to macroblocks,
// white for a one, black for a zero, most significant first.
constexpr int kBits = 16;
// The marks cover x from 16 to 16 + 16 * 48 = 784 and y from 16 to 64, so a picture needs at least
// 784 x 64 pixels to carry them.
constexpr int kBlock = 48;
constexpr int kLeft = 16;
constexpr int kTop = 16;

// n is the number drawn as marks and index moves the background; chroma is written at half
// resolution because the frame is 4:2:0.
void Mark(AVFrame* frame, int n, int index)
{
    // A moving diagonal gradient, so that the encoder has real work on every picture.
    for (int y = 0; y < frame->height; ++y) {
        uint8_t* row = frame->data[0] + y * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x)
            row[x] = static_cast<uint8_t>((x + y + 4 * index) & 0xFF);
    }
    for (int plane = 1; plane <= 2; ++plane) {
        for (int y = 0; y < frame->height / 2; ++y) {
            uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
            for (int x = 0; x < frame->width / 2; ++x)
                row[x] = static_cast<uint8_t>(plane == 1 ? 128 + ((x + index) & 0x1F) : 128 - ((y + index) & 0x1F));
        }
    }
    for (int bit = 0; bit < kBits; ++bit) {
        // Bit 0 is the most significant: for n = 5 only the blocks at bits 13 and 15 are white
        // (235), the rest black (16).
        const uint8_t luma = (n >> (kBits - 1 - bit)) & 1 ? 235 : 16;
        const int x0 = kLeft + bit * kBlock;
        for (int y = kTop; y < kTop + kBlock; ++y)
            std::fill_n(frame->data[0] + y * frame->linesize[0] + x0, kBlock, luma);
        // Neutral chroma under the marks keeps them grey, so any one RGB channel follows their
        // luma after conversion.
        for (int plane = 1; plane <= 2; ++plane) {
            for (int y = kTop / 2; y < (kTop + kBlock) / 2; ++y)
                std::fill_n(frame->data[plane] + y * frame->linesize[plane] + x0 / 2, kBlock / 2, uint8_t(128));
        }
    }
}

// Sums user and system time of the calling thread only; RUSAGE_THREAD is Linux-specific.
double ThreadCpu()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string Text(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

} // namespace

RtmpTestPusher::RtmpTestPusher(Options options)
    : options_(std::move(options))
    , sent_at_(static_cast<size_t>(options_.frames))
{
}

// Numbers outside the frame range give 0.
int64_t RtmpTestPusher::SentAt(int n) const
{
    if (n < 0 || n >= static_cast<int>(sent_at_.size()))
        return 0;
    return sent_at_[static_cast<size_t>(n)].load();
}

// Reads the green channel at each block's centre and takes above 128 as a one; it assumes rows are
// exactly width * 4 bytes. Returns -1 for pictures too small to hold all sixteen marks.
int RtmpTestPusher::ReadMark(const unsigned char* bgra, int width, int height)
{
    if (width < kLeft + kBits * kBlock || height < kTop + kBlock)
        return -1;
    int n = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = kLeft + bit * kBlock + kBlock / 2;
        const int y = kTop + kBlock / 2;
        const unsigned char green = bgra[(static_cast<size_t>(y) * width + x) * 4 + 1];
        n = (n << 1) | (green > 128 ? 1 : 0);
    }
    return n;
}

bool RtmpTestPusher::Run(std::string* error)
{
    const Options& o = options_;
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVFrame* picture = av_frame_alloc();
    AVFrame* sound = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = false;
    auto fail = [&](const std::string& what, int code) {
        *error = what + ": " + Text(code);
        return false;
    };
    // Every failure returns from this lambda, so the shared cleanup after it runs on each path.
    auto run = [&]() -> bool {
        int r = avformat_alloc_output_context2(&out, nullptr, "flv", o.url.c_str());
        if (r < 0)
            return fail("output", r);
        // Flushing after each packet sends it at once instead of waiting in the output buffer.
        out->flags |= AVFMT_FLAG_FLUSH_PACKETS;

        const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!h264 || !aac)
            return fail("no libx264 or aac encoder", AVERROR_ENCODER_NOT_FOUND);
        video = avcodec_alloc_context3(h264);
        video->width = o.width;
        video->height = o.height;
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->time_base = {1, o.fps};
        video->framerate = {o.fps, 1};
        // One keyframe every two seconds; without B-frames packets leave in input order, so a
        // video packet's pts equals its frame index in drain.
        video->gop_size = 2 * o.fps;
        video->max_b_frames = 0;
        video->thread_count = 1; // all of the encoding on this thread, so its CPU time is the pusher's
        // FLV needs the codec headers up front, in the stream header rather than in the packets.
        video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(video->priv_data, "preset", "ultrafast", 0);
        av_opt_set(video->priv_data, "tune", "zerolatency", 0);
        if ((r = avcodec_open2(video, h264, nullptr)) < 0)
            return fail("libx264", r);

        audio = avcodec_alloc_context3(aac);
        audio->sample_rate = 44100;
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&audio->ch_layout, 2);
        audio->bit_rate = 128000;
        audio->time_base = {1, 44100};
        audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((r = avcodec_open2(audio, aac, nullptr)) < 0)
            return fail("aac", r);

        AVStream* vs = avformat_new_stream(out, nullptr);
        AVStream* as = avformat_new_stream(out, nullptr);
        avcodec_parameters_from_context(vs->codecpar, video);
        avcodec_parameters_from_context(as->codecpar, audio);
        // FLV timestamps are in milliseconds.
        vs->time_base = {1, 1000};
        as->time_base = {1, 1000};

        AVDictionary* options = nullptr;
        av_dict_set(&options, "tcp_nodelay", "1", 0);
        r = avio_open2(&out->pb, o.url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
        av_dict_free(&options);
        if (r < 0)
            return fail("connect", r);
        if ((r = avformat_write_header(out, nullptr)) < 0)
            return fail("header", r);

        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = o.width;
        picture->height = o.height;
        av_frame_get_buffer(picture, 0);
        sound->format = AV_SAMPLE_FMT_FLTP;
        sound->nb_samples = audio->frame_size;
        sound->sample_rate = 44100;
        av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        av_frame_get_buffer(sound, 0);

        // Pulls every ready packet; EAGAIN and EOF just mean nothing more for now. The frame
        // number is read before rescaling, while pts is still in 1/fps units.
        auto drain = [&](AVCodecContext* codec, AVStream* stream, bool isVideo) -> int {
            for (;;) {
                int got = avcodec_receive_packet(codec, packet);
                if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                    return 0;
                if (got < 0)
                    return got;
                const int number = isVideo ? static_cast<int>(packet->pts) : -1;
                av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
                packet->stream_index = stream->index;
                // The send time is taken just before the write, so it includes no network time.
                if (number >= 0 && number < static_cast<int>(sent_at_.size()))
                    sent_at_[static_cast<size_t>(number)] = Now();
                got = av_write_frame(out, packet);
                av_packet_unref(packet);
                if (got < 0)
                    return got;
                if (isVideo)
                    ++sent_;
            }
        };

        const auto start = std::chrono::steady_clock::now();
        int64_t samplesSent = 0;
        for (int i = 0; i < o.frames && !cancel_; ++i) {
            // Sleeping to an absolute time from start keeps delays from accumulating: at 30 fps
            // picture 45 is due 1.5 s in.
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / o.fps));
            // Sound up to this picture's time, first.
            while (samplesSent * o.fps < int64_t(i + 1) * 44100) {
                av_frame_make_writable(sound);
                for (int c = 0; c < 2; ++c) {
                    auto* s = reinterpret_cast<float*>(sound->data[c]);
                    for (int k = 0; k < sound->nb_samples; ++k)
                        s[k] = 0.2f * std::sin(2 * M_PI * 440.0 * double(samplesSent + k) / 44100.0);
                }
                sound->pts = samplesSent;
                samplesSent += sound->nb_samples;
                if ((r = avcodec_send_frame(audio, sound)) < 0 || (r = drain(audio, as, false)) < 0)
                    return fail("sound", r);
            }
            av_frame_make_writable(picture);
            // The same i serves as the mark and the background phase.
            Mark(picture, i, i);
            picture->pts = i;
            if ((r = avcodec_send_frame(video, picture)) < 0 || (r = drain(video, vs, true)) < 0)
                return fail("picture", r);
            // Updated after each picture so a reader sees the cost while the push goes on.
            cpu_seconds_ = ThreadCpu();
        }
        av_write_trailer(out);
        return true;
    };
    ok = run();
    // Taken again after run so failures and the trailer are counted too.
    cpu_seconds_ = ThreadCpu();
    // pb is only set once the connection opened.
    if (out && out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    return ok;
}
