#pragma once

// Shared pieces of the vote plug-in tests: the library loaded the way the host loads it, the
// modal settings dialog answered by the test, a chat server on loopback feeding real chat frames,
// and pixel checks of texts drawn by the overlay.

#include "OBSApi.h"
#include "TestEnvironment.h"

#include <QDialog>
#include <QLibrary>
#include <QString>

#include <functional>
#include <memory>

class ChatSimServer;

namespace PollmarkTest {

/// The five exports of a plug-in library.
struct Plugin {
    QLibrary library;
    bool (*LoadPluginEx)(int) = nullptr;
    void (*UnloadPlugin)() = nullptr;
    void (*ConfigPlugin)() = nullptr;
    const wchar_t* (*GetPluginName)() = nullptr;
    const wchar_t* (*GetPluginDescription)() = nullptr;
    bool loadResult = false;

    const ImageSourceClass* Class() const { return API->GetImageSourceClass(L"Pollmark"); }
};

/// Settings and the log go to a private folder; the working folder becomes the program folder
/// (where "./plugins/Pollmark/" lies), as under the host. Call first in initTestCase.
void InitEnvironment();
/// The working folder the test started in (the build tree's test folder): test output goes there.
QString OutputDir();
/// Everything logged so far (the process log file).
using VelmarTest::LogText;
/// Loads bin/plugins/Pollmark.so once per process and calls LoadPluginEx; null on failure.
Plugin* LoadPollmark(QString* error);

/// Runs `answer` on the settings dialog once it is shown (within 5 s). If the dialog is still open
/// after `answer`, it is closed with its close button.
void AnswerDialog(std::function<void(QDialog*)> answer);
/// Drops answers whose dialog never came (their captures may be gone).
void CancelPendingAnswers();
/// Fills the dialog's inputs and presses ok_btn.
void FillAndConfirm(QDialog* dialog, const QString& title, const QStringList& answers);

/// The QObject part of a source (QObject comes first in the vote source).
QObject* SourceObject(ImageSource* source);

/// A scene holding one Pollmark item created without its dialog, installed as the current scene.
struct SceneRig {
    SceneRig();
    ~SceneRig();
    XElement root{L"scene"};
    std::unique_ptr<Scene> scene;
    SceneItem* AddVote(const QString& name = QStringLiteral("vote"));
};

/// A simulated chat server on loopback with the chat system logged in to it.
class ChatRig {
public:
    ChatRig();
    ~ChatRig();
    /// Starts the server and the chat system; true once logged in.
    bool Start();
    /// Sends one chat line and waits until the chat system dispatched it.
    bool Chat(const QString& nickname, const QString& content);
    /// Sends many lines and waits for all of them.
    bool ChatMany(const QList<QPair<QString, QString>>& lines);
    /// The simulated server, for callers that send on their own.
    ChatSimServer* Server() const { return server_.get(); }

private:
    std::unique_ptr<ChatSimServer> server_;
    int uid_ = 1000;
};

/// Draws `text` with the look given into a copy of `reference` at (x, y) and compares that region
/// with `actual`: true when every pixel of the text's box is the same.
bool TextDrawnAt(const QImage& actual, const QImage& reference, const QString& text, int pixelSize, DWORD colour,
    float x, float y, const QString& face = QStringLiteral("微软雅黑"), bool bold = false, bool centred = false,
    bool rightAligned = false);

} // namespace PollmarkTest
