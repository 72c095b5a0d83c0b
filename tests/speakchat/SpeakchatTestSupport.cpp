#include "SignalWaits.h"
#include "SpeakchatTestSupport.h"

#include "ChatSimMessages.h"
#include "ChatSimServer.h"
#include "ChatSimSession.h"
#include "LogManager.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarDanmuSystem.h"
#include "VelmarRegedits.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTimer>
#include <QtTest>

#include <cmath>

namespace SpeakchatTest {

namespace {

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString& StartDir()
{
    static QString dir;
    return dir;
}


} // namespace

void InitEnvironment()
{
    StartDir() = QDir::currentPath();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Folder().filePath(QStringLiteral("config")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Folder().filePath(QStringLiteral("config")));
    Singleton<LogManager>::Replace(new LogManager(Folder().filePath(QStringLiteral("log.txt"))));
    QDir::setCurrent(qEnvironmentVariable("VELMAR_BIN_DIR"));
    // WAV files go to the private folder unless a test says otherwise.
    SetKitSetting("speakchat/wav_folder", Folder().filePath(QStringLiteral("speech")));
}

QString OutputDir()
{
    return StartDir();
}

QString PrivateDir()
{
    return Folder().path();
}

QString LogText()
{
    QFile file(Folder().filePath(QStringLiteral("log.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

void SetKitSetting(const char* key, const QVariant& value)
{
    VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
    if (value.isValid())
        settings.setValue(QString::fromLatin1(key), value);
    else
        settings.remove(QString::fromLatin1(key));
    settings.sync();
}

Plugin* LoadSpeakchat(QString* error)
{
    static Plugin plugin;
    if (plugin.loadResult)
        return &plugin;
    plugin.library.setFileName(qEnvironmentVariable("VELMAR_BIN_DIR") + QStringLiteral("/plugins/Speakchat.so"));
    if (!plugin.library.load()) {
        *error = plugin.library.errorString();
        return nullptr;
    }
    plugin.LoadPluginEx = reinterpret_cast<bool (*)(int)>(plugin.library.resolve("LoadPluginEx"));
    plugin.UnloadPlugin = reinterpret_cast<void (*)()>(plugin.library.resolve("UnloadPlugin"));
    plugin.ConfigPlugin = reinterpret_cast<void (*)()>(plugin.library.resolve("ConfigPlugin"));
    plugin.GetPluginName = reinterpret_cast<const wchar_t* (*)()>(plugin.library.resolve("GetPluginName"));
    plugin.GetPluginDescription =
        reinterpret_cast<const wchar_t* (*)()>(plugin.library.resolve("GetPluginDescription"));
    plugin.SpeakchatMonitor = reinterpret_cast<QObject* (*)()>(plugin.library.resolve("SpeakchatMonitor"));
    if (!plugin.LoadPluginEx || !plugin.UnloadPlugin || !plugin.ConfigPlugin || !plugin.GetPluginName
        || !plugin.GetPluginDescription || !plugin.SpeakchatMonitor) {
        *error = QStringLiteral("an export is missing");
        return nullptr;
    }
    plugin.loadResult = plugin.LoadPluginEx(0x8888);
    return &plugin;
}

void CancelPendingAnswers()
{
    VelmarTest::CancelPendingAnswers();
}

void AnswerDialog(std::function<void(QDialog*)> answer)
{
    VelmarTest::AnswerDialog(QStringLiteral("win_tts_setting"), std::move(answer));
}

Source::Source(Plugin* plugin)
{
    source = plugin->Class()->createProc(&data);
}

Source::~Source()
{
    delete source;
}

ChatRig::ChatRig()
    : server_(std::make_unique<ChatSimServer>())
{
}

ChatRig::~ChatRig()
{
    if (VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(false))
        chat->Stop();
    server_.reset();
}

bool ChatRig::Start()
{
    if (!server_->Listen())
        return false;
    VelmarBaseDataCenter::danmu_servers_ = ChatSimServer::ServerList({server_.get()});
    VelmarBaseDataCenter::uid_ = 501;
    VelmarBaseDataCenter::gid_ = 77;
    VelmarBaseDataCenter::danmu_time_stamp_ = 1700000000;
    VelmarBaseDataCenter::sid_ = QStringLiteral("test-session");
    Singleton<VelmarDanmuSystem>::Instance(true)->Start();
    return QTest::qWaitFor([this]() { return server_->LastSession() && server_->LastSession()->LoggedIn(); }, 10000);
}

bool ChatRig::LogInAgain(const QString& sessionToken)
{
    VelmarBaseDataCenter::sid_ = sessionToken;
    VelmarDanmuSystem* chat = Singleton<VelmarDanmuSystem>::Instance(true);
    const int connections = server_->AcceptedCount();
    chat->Stop();
    chat->Start();
    return QTest::qWaitFor(
        [&]() { return server_->AcceptedCount() > connections && server_->LastSession()->LoggedIn(); }, 10000);
}

QJsonObject ChatRig::LastLogin() const
{
    return server_->LastSession() ? server_->LastSession()->LoginRequest() : QJsonObject();
}

bool ChatRig::Chat(const QString& nickname, const QString& content, int permission)
{
    QSignalSpy spy(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveChatMessage);
    QJsonObject line = ChatSimMessages::ChatLine(uid_++, nickname, content);
    line.insert(QStringLiteral("permission"), permission);
    server_->Broadcast(line);
    return QTest::qWaitFor([&]() { return spy.count() >= 1; }, 10000);
}

bool ChatRig::ChatMany(const QStringList& contents, const QString& nickname)
{
    QSignalSpy spy(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveChatMessage);
    for (const QString& content : contents)
        server_->Broadcast(ChatSimMessages::ChatLine(uid_++, nickname, content));
    return QTest::qWaitFor([&]() { return spy.count() >= contents.size(); }, 10000);
}

bool ChatRig::Gift(const QJsonObject& message)
{
    QSignalSpy spy(Singleton<VelmarDanmuSystem>::Instance(true), &VelmarDanmuSystem::ReceiveGiftMessage);
    server_->Broadcast(message);
    return QTest::qWaitFor([&]() { return spy.count() >= 1; }, 10000);
}

double Wav::Rms() const
{
    if (samples.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (qint16 s : samples)
        sum += double(s) * double(s);
    return std::sqrt(sum / samples.size());
}

double Wav::VoicedShare(double threshold) const
{
    const int window = int(sample_rate / 50);
    if (window <= 0 || samples.size() < window)
        return 0.0;
    int voiced = 0;
    int windows = 0;
    for (int start = 0; start + window <= samples.size(); start += window, ++windows) {
        double sum = 0.0;
        for (int i = start; i < start + window; ++i)
            sum += double(samples[i]) * double(samples[i]);
        if (std::sqrt(sum / window) > threshold)
            ++voiced;
    }
    return double(voiced) / windows;
}

Wav ReadWav(const QString& path)
{
    Wav wav;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wav;
    const QByteArray bytes = file.readAll();
    wav.fileSize = bytes.size();
    if (bytes.size() < 44)
        return wav;
    wav.header = bytes.left(44);
    const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
    wav.riffLength = qFromLittleEndian<quint32>(h + 4);
    wav.sample_rate = qFromLittleEndian<quint32>(h + 24);
    wav.dataLength = qFromLittleEndian<quint32>(h + 40);
    const int count = (bytes.size() - 44) / 2;
    wav.samples.resize(count);
    for (int i = 0; i < count; ++i)
        wav.samples[i] = qFromLittleEndian<qint16>(h + 44 + 2 * i);
    wav.ok = true;
    return wav;
}

WavCatcher::WavCatcher(QObject* monitor, const QString& keepDir)
    : keep_dir_(keepDir)
{
    connect(monitor, SIGNAL(SentenceSynthesised(QString, QString, qint64)), this,
            SLOT(HandleSynthesised(QString, QString, qint64)));
}

void WavCatcher::HandleSynthesised(const QString& text, const QString& path, qint64 dataBytes)
{
    (void)text;
    (void)dataBytes;
    paths << path;
    wavs << ReadWav(path);
    if (!keep_dir_.isEmpty()) {
        const QString copy = QDir(keep_dir_).filePath(QFileInfo(path).fileName());
        QFile::remove(copy);
        if (QFile::copy(path, copy))
            kept << copy;
    }
}

} // namespace SpeakchatTest
