#pragma once

// Shared pieces of the gift-thanks and room-manager plug-in tests: a plug-in library loaded the way
// the host loads it, modal dialogs answered by the test, and the simulated platform on loopback with
// the streamer logged in (API and chat), so that gifts, chat lines and bans travel the real paths.

#include "OBSApi.h"
#include "PluginHarness.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class SimPlatform;
class ChatSimSession;

namespace OverlayTest {

/// A plug-in as the host loads it: Plugin::Load(library, className, &error) (VelmarTest::PluginHarness).
using Plugin = VelmarTest::PluginHarness;

/// Settings and the log go to a private folder (VelmarTest::UsePrivateEnvironment); the working
/// folder becomes the program folder, as under the host. Call first in initTestCase.
void InitEnvironment();
/// The folder the test started in (the build tree's test folder): test output goes there.
QString OutputDir();
/// Everything logged so far (VelmarTest::LogText).
QString LogText();

/// Runs `answer` on the top-level dialog named `objectName` once it is shown (a
/// VelmarTest::WindowAnswerer, at most 5 s). If it is still open afterwards, it is closed with its
/// close button.
void AnswerDialog(const QString& objectName, std::function<void(QDialog*)> answer);
/// Drops answers whose dialog never came.
void CancelPendingAnswers();
/// The warning texts shown at the moment (QWarningWidget).
QStringList WarningTexts();

/// The QObject part of a source whose QObject base comes first.
using VelmarTest::SourceObject;

/// A scene installed as the host's current scene.
using VelmarTest::SceneRig;

/// The simulated platform with the streamer logged in: the login answer through HandleLoginJson,
/// the chat system started and logged in to the room's chat server.
class PlatformRig {
public:
    PlatformRig();
    ~PlatformRig();
    /// Starts the platform and logs in; true once the chat is logged in.
    bool Start();
    SimPlatform& Platform() { return *platform_; }
    ChatSimSession* Session() const;

    /// A gift from a viewer (by gift id of the room's list; an unknown id arrives as gift id -1);
    /// waits until the chat system dispatched it.
    bool Gift(const QString& nickname, int giftId, int count, int roomId = -1);
    /// A chat line; waits until dispatched.
    bool Chat(int uid, const QString& nickname, const QString& content, int permission = 0);
    /// A fans-level notice announcing a viewer; waits until dispatched.
    bool Fans(int uid, const QString& nickname);
    /// Chat lines the kit sent into the room so far (as the server received them).
    QStringList LinesFromKit() const;
    /// Block requests the kit sent so far.
    QList<QJsonObject> BlocksFromKit() const;

private:
    std::unique_ptr<SimPlatform> platform_;
};

} // namespace OverlayTest
