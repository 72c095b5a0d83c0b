#pragma once

// Shared pieces of the vote plug-in tests: the library loaded the way the host loads it, the
// modal settings dialog answered by the test, a chat server on loopback feeding real chat frames,
// and pixel checks of texts drawn by the overlay.

#include "ChatRig.h"
#include "OBSApi.h"
#include "PluginHarness.h"
#include "SignalWaits.h"
#include "TestEnvironment.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

namespace PollmarkTest {

/// The vote plug-in as the host loads it (VelmarTest::PluginHarness).
using Plugin = VelmarTest::PluginHarness;
/// A simulated chat server with the chat system logged in to it.
using VelmarTest::ChatRig;

/// Settings and the log go to a private folder; the working folder becomes the program folder
/// (where "./plugins/Pollmark/" lies), as under the host. Call first in initTestCase.
void InitEnvironment();
/// The working folder the test started in (the build tree's test folder): test output goes there.
QString OutputDir();
/// Everything logged so far (the process log file).
using VelmarTest::LogText;
/// Loads bin/plugins/Pollmark.so (once per process); null with the reason on failure.
Plugin* LoadPollmark(QString* error);

/// Runs `answer` on the settings dialog once it is shown (within 5 s). If the dialog is still open
/// after `answer`, it is closed with its close button.
void AnswerDialog(std::function<void(QDialog*)> answer);
/// Drops answers whose dialog never came (their captures may be gone).
using VelmarTest::CancelPendingAnswers;
/// Fills the dialog's inputs and presses ok_btn.
void FillAndConfirm(QDialog* dialog, const QString& title, const QStringList& answers);

/// The QObject part of a source (QObject comes first in the vote source).
using VelmarTest::SourceObject;

/// A scene installed as the current scene, holding Pollmark items created without their dialog.
struct SceneRig : VelmarTest::SceneRig {
    SceneItem* AddVote(const QString& name = QStringLiteral("vote")) { return Add(QStringLiteral("Pollmark"), name); }
};

/// Draws `text` with the look given into a copy of `reference` at (x, y) and compares that region
/// with `actual`: true when every pixel of the text's box is the same.
bool TextDrawnAt(const QImage& actual, const QImage& reference, const QString& text, int pixelSize, DWORD colour,
    float x, float y, const QString& face = QStringLiteral("微软雅黑"), bool bold = false, bool centred = false,
    bool rightAligned = false);

} // namespace PollmarkTest
