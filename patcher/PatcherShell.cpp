#include "PatcherShell.h"

#include "LogManager.h"
#include "VelmarMessageBox.h"

#include <QCoreApplication>
#include <QMutex>
#include <QWaitCondition>
#include <QDesktopServices>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

const char kTitle[] = "提示";
const char kOk[] = "确定";
const char kCancel[] = "取消";

/// VELMAR_TEST_PATCHER_AUTO_ANSWER ("ok" or "cancel"): message boxes answer themselves with that
/// button instead of waiting for a person (the updater's program tests); unset or
/// any other value shows them as usual.
/// -1 without the hook, else the box's return value (0 for ok, 1 for cancel).
int AutoAnswer()
{
    const QByteArray value = qgetenv("VELMAR_TEST_PATCHER_AUTO_ANSWER");
    if (value == "ok")
        return 0;
    if (value == "cancel")
        return 1;
    return -1;
}

// Runs `work` (which must own everything it uses) on the GUI thread and returns its result. From another thread the call is queued to
// the GUI thread and the caller waits; a worker asked to stop (QThread interruption) gives up waiting
// and gets `fallback`, and the queued call then does nothing, so a window that waits for its worker
// at shutdown can never deadlock against a box the worker asked for.
template <typename T>
T OnGuiThread(const std::function<T()>& work, T fallback)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return fallback;
    if (QThread::currentThread() == app->thread())
        return work();

    struct Call {
        QMutex lock;
        QWaitCondition done_cv;
        bool abandoned = false;
        bool done = false;
        T result;
    };
    auto call = std::make_shared<Call>();
    call->result = fallback;
    QMetaObject::invokeMethod(
        app,
        [call, work] {
            {
                QMutexLocker locker(&call->lock);
                if (call->abandoned)
                    return;
            }
            const T result = work();
            QMutexLocker locker(&call->lock);
            call->result = result;
            call->done = true;
            call->done_cv.wakeAll();
        },
        Qt::QueuedConnection);

    QThread* self = QThread::currentThread();
    QMutexLocker locker(&call->lock);
    while (!call->done) {
        if (self->isInterruptionRequested()) {
            call->abandoned = true;
            return fallback;
        }
        call->done_cv.wait(&call->lock, 50);
    }
    return call->result;
}

int ShowBox(const char* tag, const QString& text, bool with_cancel)
{
    Singleton<LogManager>::Instance(true)->ToFile("%s %s", tag, text.toLocal8Bit().constData());
    const int automatic = AutoAnswer();
    if (automatic >= 0)
        return automatic;
    return OnGuiThread<int>(
        [text, with_cancel] {
            const QString title = QString::fromUtf8(kTitle);
            if (with_cancel)
                return VelmarMessageBox::question(title, text, Qt::AlignCenter, QString::fromUtf8(kOk),
                                                  QString::fromUtf8(kCancel));
            return VelmarMessageBox::information(title, text, Qt::AlignCenter, QString::fromUtf8(kOk));
        },
        1);
}

} // namespace

int PatcherShell::Information(const QString& text)
{
    return ShowBox("PatcherShell::Information", text, false);
}

int PatcherShell::Question(const QString& text)
{
    return ShowBox("PatcherShell::Question", text, true);
}

bool PatcherShell::StartDetached(const QString& program, const QStringList& arguments, const QString& working_folder)
{
    const bool started = QProcess::startDetached(program, arguments, working_folder);
    if (!started)
        Singleton<LogManager>::Instance(true)->ToFile("PatcherShell::StartDetached cannot start %s",
                                                      program.toLocal8Bit().constData());
    return started;
}

bool PatcherShell::OpenLocalFile(const QString& path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    return OnGuiThread<bool>([url] { return QDesktopServices::openUrl(url); }, false);
}

bool PatcherShell::OpenWebAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        Singleton<LogManager>::Instance(true)->ToFile("PatcherShell::OpenWebAddress not a web address: %s",
                                                      address.toLocal8Bit().constData());
        return false;
    }
    return OnGuiThread<bool>([url] { return QDesktopServices::openUrl(url); }, false);
}
