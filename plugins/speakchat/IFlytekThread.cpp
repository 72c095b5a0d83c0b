#include "IFlytekThread.h"

#include "LogManager.h"
#include "Speakchat.h"
#include "SpeakchatSettings.h"
#include "SpeechMonitor.h"
#include "WavFile.h"

#include <QAudioDeviceInfo>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSoundEffect>
#include <QTextCodec>
#include <QUrl>

#include <cerrno>

Q_LOGGING_CATEGORY(lcSpeech, "velmar.speakchat", QtWarningMsg)

namespace {

/// The sound effects' volume (see MakeSoundEffects for why not 1.0).
constexpr qreal kEffectVolume = 0.999;

LogManager* Log()
{
    return Singleton<LogManager>::Instance(true);
}

/// Texts of the log and of standard output are kept in the local 8-bit code page.
QByteArray Local(const char* utf8)
{
    return QString::fromUtf8(utf8).toLocal8Bit();
}

/// The speech library reads GBK ("text_encoding = gb2312"); GB18030 is its superset and encodes
/// every character (emoji included) without loss.
QByteArray ToGbk(const QString& text)
{
    static QTextCodec* codec = QTextCodec::codecForName("GB18030");
    return codec ? codec->fromUnicode(text) : text.toLocal8Bit();
}

} // namespace

int IFlytekThread::NextFileNumber()
{
    // Process-wide, so that a later worker does not reuse an earlier worker's names either.
    static std::atomic<int> next{0};
    return next.fetch_add(1) % 1000000000;
}

IFlytekThread::IFlytekThread(QList<SpeechItem*>* queue, QMutex* mutex, QObject* parent)
    : TTSThread(queue, mutex, parent)
    , folder_(HostPaths::Work(SpeakchatSettings::WavFolder()))
    , file_counter_(NextFileNumber())
{
    play_timer_.setSingleShot(true);
    connect(&play_timer_, &QTimer::timeout, this, &IFlytekThread::HandlePlayTimeout);

    voice_names_ = VoiceNames();
    if (!QDir().mkpath(folder_))
        Log()->ToFile("IFlytekThread::IFlytekThread cannot create the folder for speech files %s",
                      QFile::encodeName(folder_).constData());

    const QString library = SpeakchatSettings::Library();
    if (!msc_.Load(library)) {
        Log()->ToFile("IFlytekThread::IFlytekThread cannot load the speech library %s: %s; nothing will be spoken",
                      library.toLocal8Bit().constData(), msc_.ErrorString().toLocal8Bit().constData());
        return;
    }
    msc_.Logout();
    const QByteArray login = QStringLiteral("appid = %1, work_dir = .").arg(SpeakchatSettings::AppId()).toLocal8Bit();
    const int ret = msc_.Login(nullptr, nullptr, login.constData());
    if (ret != 0)
        Log()->ToFile("TTSPLogin failed, error code: %d.\n", ret); // not retried; sentences will fail
}

IFlytekThread::~IFlytekThread()
{
    RequestStop();
    wait();
    play_timer_.stop();
    SpeechMonitor::Instance()->SetSoundEffect(nullptr);
    effect_ = nullptr;
    for (QSoundEffect*& effect : effects_) {
        if (!effect)
            continue;
        effect->stop();
        delete effect;
        effect = nullptr;
    }
    if (msc_.IsLoaded()) {
        const int ret = msc_.Logout();
        if (ret != 0)
            Log()->ToFile(Local("TTS 登出失败： %d").constData(), ret);
    }
    if (!playing_path_.isEmpty())
        QFile::remove(playing_path_);
}

void IFlytekThread::MakeSoundEffects()
{
    if (effects_[0])
        return;
    for (QSoundEffect*& effect : effects_) {
        effect = new QSoundEffect;
        effect->setLoopCount(1);
        // Just under full volume, on purpose. At exactly 1.0 Qt's PulseAudio effect hands the
        // sound server its decoded sound without a copy, and nothing ties that memory's life to
        // the server's: when the effect changes its source or is deleted while the client still
        // queues some of it (a busy sound server), the sound server's connection later sends
        // freed memory (AddressSanitizer caught it: heap-use-after-free in pa_write, from the
        // client's mainloop thread). Below 1.0 every write goes through a buffer the sound
        // server's library owns. 0.999 is -0.009 dB, inaudible.
        effect->setVolume(kEffectVolume);
        effect->setMuted(false);
        // Only the effect of the current sentence drives the worker.
        connect(effect, &QSoundEffect::playingChanged, this, [this, effect]() {
            if (effect == effect_)
                HandlePlayingChanged();
        });
        connect(effect, &QSoundEffect::statusChanged, this, [this, effect]() {
            if (effect == effect_)
                HandleStatusChanged();
        });
    }
}

QStringList IFlytekThread::Descriptions()
{
    return QStringLiteral(
               "小燕 - 普通话 - 青年女声;燕平 - 普通话 - 青年女声;宇峰 - 普通话 - 青年男声;"
               "晓婧 - 普通话 - 青年女声;唐老鸭 - 普通话 - 卡通;许小宝 - 普通话 - 童声;"
               "楠楠 - 普通话 - 童声;晓梦 - 普通话 - 青年女声;晓琳 - 台湾普通话 - 青年女声;"
               "晓倩 - 东北话 - 青年女声;晓蓉 - 四川话 - 青年女声;小坤 - 河南话 - 青年男声;"
               "小强 - 湖南话 - 青年男声;晓美 - 粤语 - 青年女声;大龙 - 粤语 - 青年男声")
        .split(QLatin1Char(';'));
}

QStringList IFlytekThread::VoiceNames()
{
    return QStringLiteral(
               "xiaoyan,yanping,yufeng,jinger,donaldduck,baybyxu,nannan,xiaomeng,xiaolin,"
               "xiaoqian,xiaorong,xiaokun,xiaoqiang,xiaomei,dalong,catherine,john")
        .split(QLatin1Char(','));
}

QByteArray IFlytekThread::SessionParams(const QString& voiceName, int speed)
{
    return (QStringLiteral("voice_name = ") + voiceName
            + QStringLiteral(", text_encoding = gb2312, sample_rate = 16000, speed = ") + QString::number(speed)
            + QStringLiteral(", volume = ") + QString::number(100) + QStringLiteral(", pitch = 50, rdn = 2"))
        .toLocal8Bit();
}

void IFlytekThread::StopPlayback()
{
    QMetaObject::invokeMethod(
        this,
        [this]() {
            if (effect_ && effect_->isPlaying())
                effect_->stop();
        },
        Qt::QueuedConnection);
}

void IFlytekThread::run()
{
    SpeechItem item;
    while (TakeNext(&item))
        SpeakOne(item);
}

FILE* IFlytekThread::OpenWav(QString* path)
{
    for (int attempt = 0; attempt < kMaxFileAttempts && !StopRequested(); ++attempt) {
        *path = QDir(folder_).absoluteFilePath(QStringLiteral("tts%1.wav").arg(file_counter_));
        FILE* file = std::fopen(QFile::encodeName(*path).constData(), "wb");
        if (file)
            return file;
        Log()->ToFile(Local("TTS 打开文件 %d 失败, 错误码：%d").constData(), file_counter_, errno);
        file_counter_ = NextFileNumber(); // this name is given up for good
    }
    return nullptr;
}

void IFlytekThread::SpeakOne(const SpeechItem& item)
{
    SpeechMonitor* monitor = SpeechMonitor::Instance();
    emit monitor->SynthesisStarted(item.text);
    if (!msc_.IsLoaded()) {
        emit monitor->SentenceFailed(item.text); // the missing library was logged once, at start
        return;
    }
    QString path;
    FILE* file = OpenWav(&path);
    if (!file) {
        if (!StopRequested())
            Log()->ToFile("IFlytekThread::run no WAV file could be created in %s after %d names; sentence dropped",
                          QDir(folder_).absolutePath().toLocal8Bit().constData(), kMaxFileAttempts);
        emit monitor->SentenceFailed(item.text);
        return;
    }
    const QByteArray text = ToGbk(item.text);
    const QString voice = voice_names_.value(item.voice, voice_names_.first());
    const QByteArray params = SessionParams(voice, item.speed);
    qint64 dataBytes = 0;
    int ret = TextToSpeech(text, file, params, &dataBytes);
    if (ret != 0 && !StopRequested()) {
        Log()->ToFile("text_to_speech failed, error code: %d.\n", ret);
        file = std::fopen(QFile::encodeName(path).constData(), "wb");
        ret = file ? TextToSpeech(text, file, params, &dataBytes) : -1;
        if (ret != 0)
            Log()->ToFile("text_to_speech failed, error code: %d.\n", ret);
    }
    if (ret != 0) {
        emit monitor->SentenceFailed(item.text);
        return;
    }
    // The next sentence gets a new name: the sound effect's sample cache knows files by their
    // address and could give back this sentence's sound for a rewritten file of the same name.
    // The played file is deleted when its playback ends, so files do not pile up.
    file_counter_ = NextFileNumber();
    emit monitor->SentenceSynthesised(item.text, path, dataBytes);
    busy_.store(true);
    const QString text16 = item.text;
    const qint64 queuedAt = item.queued_at_ns;
    const qint64 takenAt = item.taken_at_ns;
    QMetaObject::invokeMethod(
        this,
        [this, text16, path, queuedAt, takenAt, dataBytes]() { StartPlayback(text16, path, queuedAt, takenAt, dataBytes); },
        Qt::QueuedConnection);
}

int IFlytekThread::TextToSpeech(const QByteArray& text, FILE* file, const QByteArray& params, qint64* dataBytes)
{
    *dataBytes = 0;
    if (text.isEmpty() || !file) {
        Log()->ToFile("%s", Local("TTS 参数错误").constData());
        qCDebug(lcSpeech, "params is error!");
        if (file)
            std::fclose(file);
        return -1;
    }
    int ret = 0;
    const char* session = msc_.SessionBegin(params.constData(), &ret);
    if (ret != 0 || !session) {
        Log()->ToFile("QTTSSessionBegin failed, error code: %d.\n", ret);
        msc_.SessionEnd(session, "QTTSSessionBegin");
        std::fclose(file);
        return ret ? ret : -1;
    }
    ret = msc_.TextPut(session, text.constData(), unsigned(text.size()), nullptr);
    if (ret != 0) {
        Log()->ToFile("QTTSTextPut failed, error code: %d.\n", ret);
        msc_.SessionEnd(session, "TextPutError");
        std::fclose(file);
        return ret;
    }
    qCDebug(lcSpeech, "正在合成 ...");
    WavFile::WriteHeader(file, 0);
    uint32_t length = 0;
    while (true) {
        unsigned int chunk = 0;
        int status = 0;
        const void* audio = msc_.AudioGet(session, &chunk, &status, &ret);
        if (ret != 0)
            break;
        if (audio && chunk) {
            std::fwrite(audio, 1, chunk, file);
            length += chunk;
        }
        if (status == MscLibrary::kStatusLast)
            break;
        qCDebug(lcSpeech, "> %u bytes", chunk);
        if (!Pause(150)) {
            ret = -1; // stopping: the sentence is abandoned
            break;
        }
    }
    if (ret != 0) {
        if (ret != -1)
            Log()->ToFile("QTTSAudioGet failed, error code: %d.\n", ret);
        msc_.SessionEnd(session, "AudioGetError");
        std::fclose(file);
        return ret;
    }
    WavFile::PatchLengths(file, length);
    const bool written = std::fflush(file) == 0 && !std::ferror(file);
    std::fclose(file);
    *dataBytes = length;
    ret = msc_.SessionEnd(session, "Normal");
    if (ret != 0) {
        Log()->ToFile("QTTSSessionEnd failed, error code: %d.\n", ret);
        return ret;
    }
    if (!written) {
        Log()->ToFile("IFlytekThread::TextToSpeech the WAV file could not be written completely");
        return -1;
    }
    return 0;
}

void IFlytekThread::StartPlayback(const QString& text, const QString& path, qint64 queued_at_ns, qint64 taken_at_ns,
                                  qint64 dataBytes)
{
    qCDebug(lcSpeech) << "play" << path << dataBytes << "bytes";
    const std::vector<AudioSink*> sinks = Speakchat::InstalledSinks();
    if (!sinks.empty()) {
        PlayToSinks(sinks, text, path, queued_at_ns, taken_at_ns);
        return;
    }
    if (QAudioDeviceInfo::defaultOutputDevice().isNull()) {
        // Without a sound server the effect would pretend to play; nothing is heard.
        playing_path_ = path;
        EndPlayback();
        ReportNoDevice();
        emit SpeechMonitor::Instance()->PlaybackFailed(text);
        return;
    }
    playing_text_ = text;
    playing_path_ = path;
    playing_queued_at_ns_ = queued_at_ns;
    playing_taken_at_ns_ = taken_at_ns;
    playback_started_ = false;
    MakeSoundEffects();
    // Every sentence has a file name of its own, so the effect loads it afresh. (Setting a
    // directory first to force a reload, as one could with a reused name, makes Qt's PulseAudio
    // effect report a decoding error late, against the next file.)
    // The two effects take turns: the one that played the previous sentence keeps that sound
    // loaded until the sentence after this one. Qt's PulseAudio effect frees a sound when its
    // source changes while the sound server may still be reading the last of it.
    effect_ = effect_ == effects_[0] ? effects_[1] : effects_[0];
    SpeechMonitor::Instance()->SetSoundEffect(effect_);
    effect_->setSource(QUrl::fromLocalFile(path));
    effect_->play();
    // Until playback starts: the start time-out; dataBytes sets the longest play once it started.
    play_limit_ms_ = int(dataBytes * 1000 / (WavFile::kSampleRate * 2)) + kEndMarginMs;
    play_timer_.start(kStartTimeoutMs);
    if (effect_->isPlaying())
        HandlePlayingChanged();
}

void IFlytekThread::PlayToSinks(const std::vector<AudioSink*>& sinks, const QString& text, const QString& path,
                                qint64 queued_at_ns, qint64 taken_at_ns)
{
    // The host mixes the sound: the whole sentence is handed over at once and the host plays it out
    // in time; the sentence counts as playing for its duration, so the next one follows it.
    QFile file(path);
    QByteArray pcm;
    if (file.open(QIODevice::ReadOnly) && file.seek(WavFile::kHeaderSize))
        pcm = file.readAll();
    const PcmFormat format{int(WavFile::kSampleRate), 1, PcmSampleType::kInt16};
    const size_t frames = size_t(pcm.size()) / size_t(format.BytesPerFrame());
    playing_text_ = text;
    playing_path_ = path;
    playing_queued_at_ns_ = queued_at_ns;
    playing_taken_at_ns_ = taken_at_ns;
    if (frames == 0) {
        Log()->ToFile("IFlytekThread::PlayToSinks the speech file %s holds no sound", QFile::encodeName(path).constData());
        EndPlayback();
        emit SpeechMonitor::Instance()->PlaybackFailed(text);
        return;
    }
    for (AudioSink* sink : sinks)
        sink->WriteAudio(format, pcm.constData(), frames);
    sink_playback_ = true;
    playback_started_ = true;
    const qint64 now = SpeechClock();
    NoteLead(now - playing_taken_at_ns_);
    emit SpeechMonitor::Instance()->PlaybackStarted(playing_text_, double(now - playing_queued_at_ns_) / 1e6);
    play_timer_.start(int(qint64(frames) * 1000 / format.sample_rate));
}

void IFlytekThread::HandlePlayingChanged()
{
    qCDebug(lcSpeech) << "playing" << (effect_ && effect_->isPlaying()) << "busy" << busy_.load() << "started"
                      << playback_started_;
    if (!busy_.load() || !effect_ || sink_playback_)
        return;
    if (effect_->isPlaying() && !playback_started_) {
        playback_started_ = true;
        play_timer_.start(play_limit_ms_);
        const qint64 now = SpeechClock();
        NoteLead(now - playing_taken_at_ns_);
        const double latencyMs = double(now - playing_queued_at_ns_) / 1e6;
        emit SpeechMonitor::Instance()->PlaybackStarted(playing_text_, latencyMs);
    } else if (!effect_->isPlaying() && playback_started_) {
        const QString text = playing_text_;
        EndPlayback();
        emit SpeechMonitor::Instance()->PlaybackFinished(text);
    }
}

void IFlytekThread::HandleStatusChanged()
{
    qCDebug(lcSpeech) << "status" << (effect_ ? effect_->status() : -1) << "busy" << busy_.load();
    if (busy_.load() && !sink_playback_ && effect_ && effect_->status() == QSoundEffect::Error)
        HandlePlayTimeout();
}

void IFlytekThread::HandlePlayTimeout()
{
    qCDebug(lcSpeech) << "timeout; busy" << busy_.load() << "started" << playback_started_;
    if (!busy_.load())
        return;
    const QString text = playing_text_;
    const bool started = playback_started_;
    if (sink_playback_) {
        EndPlayback(); // the sentence's duration has passed in the host's mix
        emit SpeechMonitor::Instance()->PlaybackFinished(text);
        return;
    }
    EndPlayback(); // first: stopping the effect below re-enters HandlePlayingChanged
    effect_->stop();
    if (started) {
        // Qt's PulseAudio effect now and then never reports the end of a sound it has played.
        qCDebug(lcSpeech) << "no end reported; stopped after the file's duration";
        emit SpeechMonitor::Instance()->PlaybackFinished(text);
        return;
    }
    ReportNoDevice();
    emit SpeechMonitor::Instance()->PlaybackFailed(text);
}

void IFlytekThread::ReportNoDevice()
{
    if (no_device_logged_)
        return;
    no_device_logged_ = true;
    Log()->ToFile(
        "IFlytekThread::StartPlayback no sound device played the speech; sentences are synthesised but "
        "not heard");
}

void IFlytekThread::EndPlayback()
{
    play_timer_.stop();
    if (!playing_path_.isEmpty())
        QFile::remove(playing_path_);
    playing_path_.clear();
    playback_started_ = false;
    sink_playback_ = false;
    playing_text_.clear();
    busy_.store(false);
    Wake();
}
