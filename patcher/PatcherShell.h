#pragma once

#include <QString>
#include <QStringList>

class QUrl;

// The updater's contact with the person and the desktop: message boxes, starting programs and
// opening files through the desktop's handler. Callable from any thread: from the worker, the call
// is carried to the GUI thread and the worker waits for the answer (a blocking queued call), so the
// worker never touches a widget. The GUI thread must not be waiting for the worker meanwhile.
//
// Test hook: with VELMAR_TEST_PATCHER_AUTO_ANSWER=ok (or =cancel) in the environment no box is shown and
// every box answers as if that button had been pressed. Every box text is written to the log either
// way, so a test can read what would have been shown.
namespace PatcherShell {

/// VelmarMessageBox::information with the title "提示", centred, button "确定"; 0 when pressed.
int Information(const QString& text);
/// VelmarMessageBox::question with the title "提示", centred, buttons "确定" and "取消"; 0 for "确定".
int Question(const QString& text);

/// Starts `program` detached with `arguments` and `working_folder`; false when it cannot start.
bool StartDetached(const QString& program, const QStringList& arguments, const QString& working_folder);

/// Hands a local file to the desktop's default handler.
bool OpenLocalFile(const QString& path);
/// Hands a web address (http or https only) to the desktop's default browser.
bool OpenWebAddress(const QString& address);

} // namespace PatcherShell
