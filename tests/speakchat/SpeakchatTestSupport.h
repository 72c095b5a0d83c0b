#pragma once

// Shared pieces of the chat reader's tests: the library loaded the way the host loads it, its
// event monitor, the settings dialog answered by the test, a chat server on loopback sending real
// chat and gift frames, and readers of WAV files.

#include "OBSApi.h"

#include <QDialog>
#include <QJsonObject>
#include <QLibrary>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class ChatSimServer;

namespace SpeakchatTest {

/// The exports of the plug-in library.
struct Plugin {
    QLibrary library;
    bool (*LoadPluginEx)(int) = nullptr;
    void (*UnloadPlugin)() = nullptr;
    void (*ConfigPlugin)() = nullptr;
    const wchar_t* (*GetPluginName)() = nullptr;
    const wchar_t* (*GetPluginDescription)() = nullptr;
    QObject* (*SpeakchatMonitor)() = nullptr;
    bool loadResult = false;

    const ImageSourceClass* Class() const { return API->GetImageSourceClass(L"Speakchat"); }
    QObject* Monitor() const { return SpeakchatMonitor(); }
};

/// Settings and the log go to a private folder; the working folder becomes the program folder, as
/// under the host. Call first in initTestCase.
void InitEnvironment();
/// The working folder the test started in (the build tree's test folder): test output goes there.
QString OutputDir();
/// The private folder of this run (settings, log, scratch files).
QString PrivateDir();
/// Everything logged so far.
QString LogText();
/// Writes one of the reader's kit settings ("speakchat/..."); an invalid value removes it.
void SetKitSetting(const char* key, const QVariant& value);
/// Loads bin/plugins/Speakchat.so once per process and calls LoadPluginEx; null on failure.
Plugin* LoadSpeakchat(QString* error);

/// Runs `answer` on the settings dialog once it is shown (polling, at most 5 s). If the dialog is
/// still open after `answer`, it is closed with its close button.
void AnswerDialog(std::function<void(QDialog*)> answer);
void CancelPendingAnswers();

/// A source of the plug-in on its own "data" element, created as the host creates it.
struct Source {
    explicit Source(Plugin* plugin);
    ~Source();
    XElement data{L"data"};
    ImageSource* source = nullptr;
};

/// A simulated chat server on loopback with the chat system logged in to it.
class ChatRig {
public:
    ChatRig();
    ~ChatRig();
    bool Start();
    /// Logs the chat system in again (a new connection) with `sessionToken` as the streamer's
    /// session; true once the server accepted the login.
    bool LogInAgain(const QString& sessionToken);
    /// The last login request the server received.
    QJsonObject LastLogin() const;
    /// Sends one chat line (with the sender's permission) and waits until it was dispatched.
    bool Chat(const QString& nickname, const QString& content, int permission = 0);
    /// Sends many chat lines at once and waits until all were dispatched.
    bool ChatMany(const QStringList& contents, const QString& nickname = QStringLiteral("viewer"));
    /// Sends one server message and waits until the chat system dispatched a gift.
    bool Gift(const QJsonObject& message);

private:
    std::unique_ptr<ChatSimServer> server_;
    int uid_ = 1000;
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
