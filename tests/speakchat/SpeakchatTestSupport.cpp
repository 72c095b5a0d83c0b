/*
 * Helpers for the chat reader's tests. They set up a private environment whose start folder serves
 * as the output folder, write kit settings, load the plug-in and reach its monitor export. A
 * parser reads 16-bit WAV files and measures their loudness. WavCatcher listens to the monitor's
 * SentenceSynthesised signal and reads each reported file at once.
 */
#include "SpeakchatTestSupport.h"

#include "VelmarRegedits.h"

#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace SpeakchatTest {

namespace {

QString& StartDir()
{
    // This is empty until InitEnvironment() runs, so OutputDir() returns an empty string before
    // that.
    static QString dir;
    return dir;
}

} // namespace

void InitEnvironment()
{
    VelmarTest::UsePrivateEnvironment();
    // The value EnterBinDir() returns is kept as the folder the test started in.
    StartDir() = VelmarTest::EnterBinDir();
    // WAV files go to the private folder unless a test says otherwise.
    SetKitSetting("speakchat/wav_folder", PrivateDir() + QStringLiteral("/speech"));
}

QString OutputDir()
{
    return StartDir();
}

void SetKitSetting(const char* key, const QVariant& value)
{
    VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
    // An invalid QVariant, such as a default-constructed one, removes the key instead of storing
    // it.
    if (value.isValid())
        settings.setValue(QString::fromLatin1(key), value);
    else
        settings.remove(QString::fromLatin1(key));
    // sync() writes the change to storage at once instead of when the object goes out of scope.
    settings.sync();
}

Plugin* LoadSpeakchat(QString* error)
{
    return Plugin::Load(QStringLiteral("Speakchat"), QStringLiteral("Speakchat"), error);
}

QObject* Monitor(const Plugin* plugin)
{
    auto monitor = plugin->Export<QObject* (*)()>("SpeakchatMonitor");
    // A null pointer means the library has no such export, and it is passed on as null.
    return monitor ? monitor() : nullptr;
}

void AnswerDialog(std::function<void(QDialog*)> answer)
{
    VelmarTest::AnswerDialog(QStringLiteral("win_tts_setting"), std::move(answer));
}

Source::Source(Plugin* plugin)
{
    source = plugin->CreateSource(&data);
}

Source::~Source()
{
    // Source owns what CreateSource returned.
    delete source;
}

double Wav::Rms() const
{
    // An empty sample list returns 0 rather than dividing by zero.
    if (samples.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (qint16 s : samples)
        sum += double(s) * double(s);
    return std::sqrt(sum / samples.size());
}

double Wav::VoicedShare(double threshold) const
{
    // A window is 20 ms of samples. At 16000 Hz that is 320 samples, and a trailing partial window
    // is ignored (1000 samples give 3 windows, with 40 left over).
    const int window = int(sample_rate / 50);
    // A rate below 50 makes the window 0, which is treated as nothing voiced.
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
    // For a file shorter than the header, ok stays false but fileSize is still reported.
    if (bytes.size() < 44)
        return wav;
    wav.header = bytes.left(44);
    const auto* h = reinterpret_cast<const uchar*>(bytes.constData());
    // The fields are read at the fixed offsets of a 44-byte header, and the format itself is not
    // checked. Samples come from every byte after the header, not from dataLength. For example, 44
    // + 32000 bytes give 16000 samples, and an odd last byte is dropped.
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
    // A string-based connection is resolved at run time, so the signal's signature must match
    // exactly.
    connect(monitor, SIGNAL(SentenceSynthesised(QString, QString, qint64)), this,
            SLOT(HandleSynthesised(QString, QString, qint64)));
}

void WavCatcher::HandleSynthesised(const QString& text, const QString& path, qint64 dataBytes)
{
    (void)text;
    (void)dataBytes;
    // Paths and wavs are appended together, so their indexes line up. An unreadable file still
    // adds a Wav with ok false.
    paths << path;
    wavs << ReadWav(path);
    if (!keep_dir_.isEmpty()) {
        const QString copy = QDir(keep_dir_).filePath(QFileInfo(path).fileName());
        // Any earlier copy is removed first, because QFile::copy does not overwrite an existing
        // file.
        QFile::remove(copy);
        if (QFile::copy(path, copy))
            kept << copy;
    }
}

} // namespace SpeakchatTest
