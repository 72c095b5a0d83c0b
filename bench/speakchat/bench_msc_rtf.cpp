// Real-time factor of the msc speech library: time of a whole session (begin, text, audio, end)
// divided by the duration of the audio it gives, for a 20-character Chinese sentence and a
// 40-character mixed sentence, at the chat reader's speed (60) and voice (xiaoyan).
//
// Run: bin/bench/bench_msc_rtf [runs per sentence, default 30] [--json FILE]
#include "msc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Per-sentence figures; chunks and audioSeconds hold the values of the last timed run, and rtf
// holds one entry per run.
struct Result {
    const char* name = "";
    int characters = 0;
    double audioSeconds = 0;
    int chunks = 0;
    std::vector<double> rtf;
};

// Runs one full synthesis session and reports its wall time, total audio length and chunk count
// through the out-parameters, returning false if any step errs or no audio comes back.
bool SpeakOnce(const QByteArray& gbk, double* audioSeconds, int* chunks, double* wallSeconds)
{
    QElapsedTimer timer;
    timer.start();
    int error = 0;
    const char* session = QTTSSessionBegin(
        "voice_name = xiaoyan, text_encoding = gb2312, sample_rate = 16000, "
        "speed = 60, volume = 100, pitch = 50, rdn = 2",
        &error);
    if (error)
        return false;
    // The byte count passed is the GBK-encoded length, not the character count, matching the
    // gb2312 text_encoding set for the session.
    if (QTTSTextPut(session, gbk.constData(), unsigned(gbk.size()), nullptr)) {
        QTTSSessionEnd(session, "TextPutError");
        return false;
    }
    qint64 bytes = 0;
    *chunks = 0;
    // Caps the fetch loop at 1000 calls, so a session that never reports the last status still
    // ends.
    for (int guard = 0; guard < 1000; ++guard) {
        unsigned length = 0;
        int status = 0;
        // Only the reported length is used; the audio data itself is not kept.
        QTTSAudioGet(session, &length, &status, &error);
        if (error)
            break;
        bytes += length;
        ++*chunks;
        if (status == MSC_TTS_STATUS_LAST)
            break;
    }
    // The session is ended after both a normal finish and an error break, and the timer keeps
    // running until it closes.
    QTTSSessionEnd(session, "Normal");
    *wallSeconds = double(timer.nsecsElapsed()) / 1e9;
    *audioSeconds = double(bytes) / 32000.0;
    // Audio seconds divide bytes by 32000, so 64000 bytes of audio count as 2.0 s.
    return error == 0 && bytes > 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 30;
    QString jsonPath;
    const QStringList args = app.arguments();
    // Any argument other than "--json FILE" sets the run count; a non-numeric one gives toInt 0,
    // which becomes 1.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--json") && i + 1 < args.size())
            jsonPath = args[++i];
        else
            runs = std::max(1, args[i].toInt());
    }
    // Login must succeed before any session starts; MSPLogout below closes it after both
    // sentences.
    if (MSPLogin(nullptr, nullptr, "appid = 3c7e91f0, work_dir = .") != MSC_SUCCESS) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    const QString chinese = QStringLiteral("欢迎来到直播间今天我们一起玩游戏大家开心"); // 20
    const QString mixed =
        QStringLiteral("今晚PK赢了吗? 主播666这波操作太秀了,GG下一把继续冲, OK明天见bye"); // 40: Chinese, Latin, digits
    std::vector<Result> results(2);
    results[0].name = "chinese-20";
    results[0].characters = int(chinese.size());
    results[1].name = "mixed-40";
    results[1].characters = int(mixed.size());
    const QString texts[2] = {chinese, mixed};
    QJsonArray json;
    for (int r = 0; r < 2; ++r) {
        Result& result = results[size_t(r)];
        const QByteArray bytes = gbk->fromUnicode(texts[r]);
        double audio = 0, wall = 0;
        // The warm-up result is ignored, but its chunk count is overwritten by the timed runs.
        SpeakOnce(bytes, &audio, &result.chunks, &wall); // warm-up: engine set-up and voice load
        for (int i = 0; i < runs; ++i) {
            if (!SpeakOnce(bytes, &audio, &result.chunks, &wall)) {
                std::fprintf(stderr, "%s: synthesis failed\n", result.name);
                return 1;
            }
            result.audioSeconds = audio;
            // RTF is wall time over audio time: 0.1 s to produce 2.0 s of audio gives 0.05, the
            // printed target.
            result.rtf.push_back(wall / audio);
        }
        std::vector<double> sorted = result.rtf;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double v : sorted)
            sum += v;
        const double mean = sum / double(sorted.size());
        // With an even run count this takes the upper middle value: 30 runs give index 15.
        const double p50 = sorted[sorted.size() / 2];
        const double worst = sorted.back();
        std::printf(
            "%-10s %2d chars  audio %.2f s in %d chunk(s)  RTF mean %.4f  p50 %.4f  max %.4f  (%d runs, target <= "
            "0.05)\n",
            result.name, result.characters, result.audioSeconds, result.chunks, mean, p50, worst, runs);
        json.append(QJsonObject{{QStringLiteral("sentence"), QString::fromLatin1(result.name)},
                                {QStringLiteral("characters"), result.characters},
                                {QStringLiteral("audio_seconds"), result.audioSeconds},
                                {QStringLiteral("chunks"), result.chunks},
                                {QStringLiteral("rtf_mean"), mean},
                                {QStringLiteral("rtf_p50"), p50},
                                {QStringLiteral("rtf_max"), worst},
                                {QStringLiteral("runs"), runs}});
    }
    MSPLogout();
    if (!jsonPath.isEmpty()) {
        QFile file(jsonPath);
        // If the file cannot be opened the JSON is silently skipped, and the exit code stays 0.
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(json).toJson());
    }
    return 0;
}
