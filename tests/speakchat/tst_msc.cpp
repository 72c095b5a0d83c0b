// The speech library on its own, through its six exported calls: order of a session, GBK text,
// chunked audio, error codes, and that what comes out is speech of a plausible length. Which voice
// spoke is read back from espeak-ng, which this test shares with the library.
#include "msc.h"

#include <espeak-ng/speak_lib.h>

#include <QHash>
#include <QTextCodec>
#include <QtTest>
#include <QVector>

#include <cmath>

namespace {

struct Spoken {
    int beginError = -1;
    int putError = -1;
    int getError = -1;
    int endError = -1;
    QVector<int> statuses; ///< one per QTTSAudioGet
    QVector<unsigned> chunkBytes;
    QVector<qint16> pcm;

    double Seconds(int rate = 16000) const { return double(pcm.size()) / rate; }
    /// Loudness per 20 ms (at 16 kHz): where the syllables and pauses fall. espeak-ng varies the
    /// fine waveform of a voice from one sentence to the next, not this.
    QVector<double> Envelope() const
    {
        constexpr int kWindow = 320;
        QVector<double> envelope;
        for (int start = 0; start + kWindow <= pcm.size(); start += kWindow) {
            double sum = 0.0;
            for (int i = start; i < start + kWindow; ++i)
                sum += double(pcm[i]) * pcm[i];
            envelope << std::sqrt(sum / kWindow);
        }
        return envelope;
    }
    double Rms() const
    {
        double sum = 0.0;
        for (qint16 s : pcm)
            sum += double(s) * s;
        return pcm.isEmpty() ? 0.0 : std::sqrt(sum / pcm.size());
    }
};

QByteArray Gbk(const QString& text)
{
    return QTextCodec::codecForName("GBK")->fromUnicode(text);
}

QByteArray Params(const QString& voice, int speed = 50, const QString& encoding = QStringLiteral("gb2312"))
{
    return QStringLiteral(
               "voice_name = %1, text_encoding = %2, sample_rate = 16000, speed = %3, volume = 100, "
               "pitch = 50, rdn = 2")
        .arg(voice, encoding)
        .arg(speed)
        .toLatin1();
}

/// One whole session, in the order the reader uses.
Spoken Speak(const QByteArray& params, const QByteArray& text)
{
    Spoken out;
    const char* session = QTTSSessionBegin(params.constData(), &out.beginError);
    if (out.beginError != MSC_SUCCESS)
        return out;
    out.putError = QTTSTextPut(session, text.constData(), unsigned(text.size()), nullptr);
    if (out.putError == MSC_SUCCESS) {
        for (int guard = 0; guard < 1000; ++guard) {
            unsigned length = 0;
            int status = 0;
            const void* audio = QTTSAudioGet(session, &length, &status, &out.getError);
            if (out.getError != MSC_SUCCESS)
                break;
            out.statuses << status;
            out.chunkBytes << length;
            const auto* samples = static_cast<const qint16*>(audio);
            for (unsigned i = 0; i < length / 2; ++i)
                out.pcm << samples[i];
            if (status == MSC_TTS_STATUS_LAST)
                break;
        }
    }
    out.endError = QTTSSessionEnd(session, "Normal");
    return out;
}

/// Pearson correlation of two envelopes over the shorter one's length.
double Correlation(const QVector<double>& a, const QVector<double>& b)
{
    const int n = qMin(a.size(), b.size());
    if (n < 2)
        return 0.0;
    double meanA = 0.0, meanB = 0.0;
    for (int i = 0; i < n; ++i) {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= n;
    meanB /= n;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < n; ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

/// The voice espeak-ng was set to for the last sentence, as the engine reports it: its voice file
/// and variant, and the pitch.
QString EngineVoice()
{
    const espeak_VOICE* voice = espeak_GetCurrentVoice();
    const char* identifier = voice && voice->identifier ? voice->identifier : "none";
    return QStringLiteral("%1, pitch %2").arg(QString::fromUtf8(identifier)).arg(espeak_GetParameter(espeakPITCH, 1));
}

const QString kTwenty = QStringLiteral("欢迎来到直播间今天我们一起玩游戏大家开心"); // 20 characters

/// Every voice_name the library offers.
const QStringList kVoices = {"xiaoyan",   "yanping",  "yufeng",  "jinger",    "donaldduck", "baybyxu",
                             "nannan",    "xiaomeng", "xiaolin", "xiaoqian",  "xiaorong",   "xiaokun",
                             "xiaoqiang", "xiaomei",  "dalong",  "catherine", "john"};
const QString kShort = QStringLiteral("你好 hello");

} // namespace

class TestMsc : public QObject {
    Q_OBJECT
private slots:
    void init() { QCOMPARE(MSPLogin(nullptr, nullptr, "appid = 3c7e91f0, work_dir = ."), int(MSC_SUCCESS)); }
    void cleanup() { QCOMPARE(MSPLogout(), int(MSC_SUCCESS)); }

    void sessionSpeaksGbkTextInOneChunk()
    {
        const Spoken s = Speak(Params(QStringLiteral("xiaoyan")), Gbk(kTwenty));
        QCOMPARE(s.beginError, int(MSC_SUCCESS));
        QCOMPARE(s.putError, int(MSC_SUCCESS));
        QCOMPARE(s.getError, int(MSC_SUCCESS));
        QCOMPARE(s.endError, int(MSC_SUCCESS));
        // A chat sentence arrives in one chunk, marked as the last.
        QCOMPARE(s.statuses, QVector<int>{MSC_TTS_STATUS_LAST});
        QCOMPARE(int(s.chunkBytes.first()), s.pcm.size() * 2);
        // 20 syllables of Mandarin at the middle speed: a few seconds of voiced sound.
        QVERIFY2(s.Seconds() > 2.0 && s.Seconds() < 9.0, qPrintable(QString::number(s.Seconds())));
        QVERIFY2(s.Rms() > 1000.0, qPrintable(QString::number(s.Rms())));
    }

    void gbkAndUtf8TextSoundTheSame()
    {
        const Spoken gbk = Speak(Params(QStringLiteral("xiaoyan")), Gbk(kTwenty));
        const Spoken utf8 = Speak(Params(QStringLiteral("xiaoyan"), 50, QStringLiteral("utf8")), kTwenty.toUtf8());
        QVERIFY(!gbk.pcm.isEmpty());
        // Same length, and syllables and pauses in the same places (same text spoken twice gives
        // 0.96 and more; the same syllables in another order about 0.1).
        QCOMPARE(gbk.pcm.size(), utf8.pcm.size());
        const double same = Correlation(gbk.Envelope(), utf8.Envelope());
        QVERIFY2(same > 0.9, qPrintable(QString::number(same)));
        // The measure tells texts apart: the same characters with the last four moved to the front.
        const QString moved = kTwenty.right(4) + kTwenty.left(16);
        const double other =
            Correlation(gbk.Envelope(), Speak(Params(QStringLiteral("xiaoyan")), Gbk(moved)).Envelope());
        QVERIFY2(other < 0.5, qPrintable(QString::number(other)));
        // GBK bytes read as if they were UTF-8 are refused, not spoken as noise.
        const Spoken wrong = Speak(Params(QStringLiteral("xiaoyan"), 50, QStringLiteral("utf8")), Gbk(kTwenty));
        QCOMPARE(wrong.putError, int(MSC_ERROR_TEXT_ENCODING));
    }

    void longTextComesInChunksWithTheLastMarked()
    {
        const Spoken s = Speak(Params(QStringLiteral("yufeng"), 0), Gbk(kTwenty.repeated(4)));
        QCOMPARE(s.getError, int(MSC_SUCCESS));
        QVERIFY2(s.statuses.size() >= 2, qPrintable(QString::number(s.Seconds())));
        for (int i = 0; i + 1 < s.statuses.size(); ++i) {
            QCOMPARE(s.statuses[i], int(MSC_TTS_STATUS_MORE));
            QCOMPARE(s.chunkBytes[i], 16000u * 2 * 10); // whole 10 s chunks before the last
        }
        QCOMPARE(s.statuses.last(), int(MSC_TTS_STATUS_LAST));
        QVERIFY(s.chunkBytes.last() > 0);
    }

    void speedChangesTheDuration()
    {
        const Spoken slow = Speak(Params(QStringLiteral("xiaoyan"), 0), Gbk(kTwenty));
        const Spoken fast = Speak(Params(QStringLiteral("xiaoyan"), 100), Gbk(kTwenty));
        QVERIFY2(slow.Seconds() > 2.5 * fast.Seconds(),
                 qPrintable(QStringLiteral("%1 s vs %2 s").arg(slow.Seconds()).arg(fast.Seconds())));
    }

    void everyVoiceSpeaksInAVoiceOfItsOwn_data()
    {
        QTest::addColumn<QString>("voice");
        for (const QString& v : kVoices)
            QTest::newRow(qPrintable(v)) << v;
    }
    void everyVoiceSpeaksInAVoiceOfItsOwn()
    {
        QFETCH(QString, voice);
        // What espeak-ng was set to for each of the others, once per run.
        static QHash<QString, QString> engineVoices;
        if (engineVoices.isEmpty()) {
            QHash<QString, QString> all;
            for (const QString& v : kVoices) {
                QCOMPARE(Speak(Params(v), Gbk(kShort)).putError, int(MSC_SUCCESS));
                all.insert(v, EngineVoice());
            }
            engineVoices = all;
        }
        const Spoken s = Speak(Params(voice), Gbk(kShort));
        QCOMPARE(s.putError, int(MSC_SUCCESS));
        QVERIFY(s.Seconds() > 0.3);
        QVERIFY(s.Rms() > 500.0);
        const QString mine = EngineVoice();
        QCOMPARE(mine, engineVoices.value(voice));
        for (const QString& other : kVoices) {
            if (other != voice)
                QVERIFY2(engineVoices.value(other) != mine, qPrintable(other + QStringLiteral(" too is ") + mine));
        }
    }

    void errorCodes_data()
    {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<int>("beginError");
        QTest::newRow("unknown voice") << QByteArray("voice_name = nobody, speed = 50") << int(MSC_ERROR_UNKNOWN_VOICE);
        QTest::newRow("no voice") << QByteArray("speed = 50") << int(MSC_ERROR_UNKNOWN_VOICE);
        QTest::newRow("speed above 100") << QByteArray("voice_name = xiaoyan, speed = 101")
                                         << int(MSC_ERROR_INVALID_PARA_VALUE);
        QTest::newRow("speed not a number")
            << QByteArray("voice_name = xiaoyan, speed = fast") << int(MSC_ERROR_INVALID_PARA_VALUE);
        QTest::newRow("unsupported rate")
            << QByteArray("voice_name = xiaoyan, sample_rate = 44100") << int(MSC_ERROR_INVALID_PARA_VALUE);
        QTest::newRow("unknown encoding")
            << QByteArray("voice_name = xiaoyan, text_encoding = ebcdic") << int(MSC_ERROR_INVALID_PARA_VALUE);
    }
    void errorCodes()
    {
        QFETCH(QByteArray, params);
        QFETCH(int, beginError);
        int error = -1;
        QVERIFY(!QTTSSessionBegin(params.constData(), &error));
        QCOMPARE(error, beginError);
    }

    void missingSessionAndMissingText()
    {
        unsigned length = 7;
        int status = 0;
        int error = -1;
        QVERIFY(!QTTSAudioGet("msc-tts-999999", &length, &status, &error));
        QCOMPARE(error, int(MSC_ERROR_INVALID_HANDLE));
        QCOMPARE(length, 0u);
        QCOMPARE(QTTSTextPut("msc-tts-999999", "a", 1, nullptr), int(MSC_ERROR_INVALID_HANDLE));
        QCOMPARE(QTTSSessionEnd(nullptr, "x"), int(MSC_ERROR_INVALID_HANDLE));

        const char* session = QTTSSessionBegin(Params(QStringLiteral("xiaoyan")).constData(), &error);
        QCOMPARE(error, int(MSC_SUCCESS));
        QVERIFY(!QTTSAudioGet(session, &length, &status, &error));
        QCOMPARE(error, int(MSC_ERROR_NO_TEXT));
        QCOMPARE(QTTSTextPut(session, "", 0, nullptr), int(MSC_ERROR_INVALID_PARA));
        const QByteArray tooLong(MSC_MAX_TEXT_BYTES + 1, 'a');
        QCOMPARE(QTTSTextPut(session, tooLong.constData(), unsigned(tooLong.size()), nullptr),
                 int(MSC_ERROR_TEXT_TOO_LONG));
        const std::string id(session); // the id's storage goes with the session
        QCOMPARE(QTTSSessionEnd(session, "Normal"), int(MSC_SUCCESS));
        QCOMPARE(QTTSSessionEnd(id.c_str(), "Normal"), int(MSC_ERROR_INVALID_HANDLE)); // ended once only
    }

    void loginRules()
    {
        QCOMPARE(MSPLogout(), int(MSC_SUCCESS));
        int error = -1;
        QVERIFY(!QTTSSessionBegin(Params(QStringLiteral("xiaoyan")).constData(), &error));
        QCOMPARE(error, int(MSC_ERROR_NOT_LOGGED_IN));
        QCOMPARE(MSPLogin(nullptr, nullptr, "work_dir = ."), int(MSC_ERROR_INVALID_APPID));
        QCOMPARE(MSPLogin(nullptr, nullptr, "appid = 3C7E91F0"), int(MSC_ERROR_INVALID_APPID));
        QCOMPARE(MSPLogin(nullptr, nullptr, "appid = 3c7e91f"), int(MSC_ERROR_INVALID_APPID));
        QCOMPARE(MSPLogin(nullptr, nullptr, " appid=0123abcd ,work_dir=."), int(MSC_SUCCESS));
        // A logout ends open sessions.
        const char* session = QTTSSessionBegin(Params(QStringLiteral("xiaoyan")).constData(), &error);
        QCOMPARE(error, int(MSC_SUCCESS));
        const std::string id(session);
        QCOMPARE(MSPLogout(), int(MSC_SUCCESS));
        QCOMPARE(MSPLogin(nullptr, nullptr, "appid = 3c7e91f0"), int(MSC_SUCCESS));
        QCOMPARE(QTTSSessionEnd(id.c_str(), "Normal"), int(MSC_ERROR_INVALID_HANDLE));
    }
};

QTEST_GUILESS_MAIN(TestMsc)
#include "tst_msc.moc"
