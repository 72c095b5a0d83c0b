#pragma once

// Shared pieces of the chat reader's tests: the library loaded the way the host loads it, its
// event monitor, the settings dialog answered by the test, a chat server on loopback sending real
// chat and gift frames, and readers of WAV files.

#include "ChatRig.h"
#include "OBSApi.h"
#include "PluginHarness.h"
#include "SignalWaits.h"
#include "TestEnvironment.h"

#include <QDialog>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace SpeakchatTest {

/// The reader plug-in as the host loads it (VelmarTest::PluginHarness).
using Plugin = VelmarTest::PluginHarness;
/// A simulated chat server with the chat system logged in to it.
using VelmarTest::ChatRig;

/// Settings and the log go to a private folder (VelmarTest::UsePrivateEnvironment), and so do the
/// reader's WAV files; the working folder becomes the program folder, as under the host. Call first
/// in initTestCase.
void InitEnvironment();
/// The working folder the test started in (the build tree's test folder): test output goes there.
QString OutputDir();
/// The private folder of this run (settings, log, scratch files).
using VelmarTest::PrivateDir;
/// Everything logged so far.
using VelmarTest::LogText;
/// Writes one of the reader's kit settings ("speakchat/..."); an invalid value removes it.
void SetKitSetting(const char* key, const QVariant& value);
/// Loads bin/plugins/Speakchat.so (once per process); null with the reason on failure.
Plugin* LoadSpeakchat(QString* error);
/// The plug-in's event monitor (its "SpeakchatMonitor" export), null when the library has none.
QObject* Monitor(const Plugin* plugin);

/// Runs `answer` on the settings dialog once it is shown (at most 5 s). If the dialog is still open
/// after `answer`, it is closed with its close button.
void AnswerDialog(std::function<void(QDialog*)> answer);
using VelmarTest::CancelPendingAnswers;

/// A source of the plug-in on its own "data" element, created as the host creates it.
struct Source {
    explicit Source(Plugin* plugin);
    ~Source();
    XElement data{L"data"};
    ImageSource* source = nullptr;
};

/// A parsed 16-bit mono PCM WAV file.
struct Wav {
    bool ok = false;
    QByteArray header;      ///< the 44 header bytes
    quint32 riffLength = 0; ///< offset 4
    quint32 dataLength = 0; ///< offset 40
    quint32 sample_rate = 0;
    qint64 fileSize = 0;
    QVector<qint16> samples;

    double Seconds() const { return sample_rate ? double(samples.size()) / sample_rate : 0.0; }
    /// Root mean square of the samples (full scale 32768).
    double Rms() const;
    /// Share of 20 ms windows whose RMS is above `threshold`: how much of the file is voiced.
    double VoicedShare(double threshold = 300.0) const;
};
Wav ReadWav(const QString& path);

/// Reads each WAV file the reader writes the moment it is reported (the reader deletes a file once
/// it has been played), and keeps a copy in `keepDir` when one is given.
class WavCatcher : public QObject {
    Q_OBJECT
public:
    explicit WavCatcher(QObject* monitor, const QString& keepDir = QString());
    QList<Wav> wavs;
    QStringList paths; ///< where the reader wrote them
    QStringList kept;  ///< the copies

public slots:
    void HandleSynthesised(const QString& text, const QString& path, qint64 dataBytes);

private:
    QString keep_dir_;
};

} // namespace SpeakchatTest
