#include "HeadlessRunner.h"

#include "HostApp.h"
#include "HostLog.h"
#include "KitFolders.h"
#include "OBSApi.h"

#include <QDir>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

HeadlessRunner::HeadlessRunner(HostApp& app, QObject* parent)
    : QObject(parent)
    , app_(app)
{
    // Going live headless: what the show does goes to the error stream, one line each.
    connect(&app_.Live(), &LiveSession::Progress, this,
            [](const QString& text) { QTextStream(stderr) << "live: " << text << '\n'; });
    connect(&app_.Live(), &LiveSession::Problem, this,
            [](const QString& text) { QTextStream(stderr) << "live problem: " << text << '\n'; });
}

int HeadlessRunner::Run()
{
    const HostOptions& options = app_.Options();
    if (options.snapshotDir.isEmpty()) {
        // Not named: the user's data folder, never the folder the program was started in.
        QString error;
        const QString data = KitFolders::Make(KitFolders::UserFolder::Data, &error);
        if (data.isEmpty()) {
            QTextStream(stderr) << "velmar_host: " << error << '\n';
            return 1;
        }
        snapshot_dir_ = QDir(data).filePath(QStringLiteral("snapshots"));
    } else {
        snapshot_dir_ = options.snapshotDir;
    }
    if (!QDir().mkpath(snapshot_dir_)) {
        HostLogFailure("HeadlessRunner::Run cannot create %s", qUtf8Printable(snapshot_dir_));
        QTextStream(stderr) << "velmar_host: cannot create the snapshot folder " << snapshot_dir_ << '\n';
        return 1;
    }
    if (options.goLive) {
        QString error;
        if (!app_.GoLive(&error)) {
            HostLogFailure("HeadlessRunner::Run cannot go live: not signed in (give --user)");
            QTextStream(stderr) << "velmar_host: --go-live: " << error << '\n';
            return 1;
        }
    }
    // The application's own event loop runs the frames, then the show's end on the platform; Run
    // returns when it ends.
    const int frames = options.frames;
    const bool live = options.goLive;
    const auto connection = connect(&app_.Driver(), &FrameDriver::FrameRendered, this, [this, frames, live](qint64 frame) {
        HandleFrame(frame);
        if (frame >= frames && app_.Driver().IsRunning()) {
            app_.Driver().Stop();
            if (live)
                EndShow();
            else
                QCoreApplication::exit(0);
        }
    });
    app_.Driver().Start();
    QCoreApplication::exec();
    disconnect(connection);
    return failed_ ? 1 : 0;
}

void HeadlessRunner::EndShow()
{
    // Bounded: a platform that never answers StopLive cannot keep the program from ending.
    app_.Live().StopThen(LiveSession::kEndLimitMs, this, [](bool ended) {
        if (!ended)
            HostLogFailure("HeadlessRunner::EndShow the platform did not confirm the show's end in time");
        QCoreApplication::exit(0);
    });
}

void HeadlessRunner::HandleFrame(qint64 frame)
{
    const HostOptions& options = app_.Options();
    const bool every = options.snapshotEvery > 0 && frame % options.snapshotEvery == 0;
    if (!every && frame != options.frames)
        return;
    const QString path = QDir(snapshot_dir_).filePath(QStringLiteral("frame_%1.png").arg(frame, 6, 10, QLatin1Char('0')));
    if (GS->GetCanvas().save(path)) {
        written_ << path;
    } else {
        failed_ = true;
        HostLogFailure("HeadlessRunner::HandleFrame cannot write %s", qUtf8Printable(path));
    }
}
