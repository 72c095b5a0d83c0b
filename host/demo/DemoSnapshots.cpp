/*
 * Requested names wait in pending_ until HandleFrame takes each of them once. Take deep-copies the
 * canvas on the calling thread, records the path in written_ and queues the PNG write on the
 * one-thread writer_. Failed writes land in failed_ under failedLock_. Flush, which SaveNow and
 * Written call, waits for the writer and strikes those paths from written_.
 */
#include "DemoSnapshots.h"

#include "HostLog.h"
#include "OBSApi.h"

#include <QDir>
#include <QImage>
#include <QMutexLocker>

DemoSnapshots::DemoSnapshots(QString dir, QObject* parent)
    : QObject(parent)
    , dir_(std::move(dir))
{
    writer_.setMaxThreadCount(1);
    writer_.setExpiryTimeout(-1); // the one thread stays for the run
}

DemoSnapshots::~DemoSnapshots()
{
    writer_.waitForDone();
}

bool DemoSnapshots::Prepare()
{
    QDir dir(dir_);
    if (!dir.mkpath(QStringLiteral("."))) {
        HostLogFailure("DemoSnapshots::Prepare cannot create %s", qUtf8Printable(dir_));
        return false;
    }
    // Only *.png files are removed; other files in the folder stay.
    for (const QString& old : dir.entryList({QStringLiteral("*.png")}, QDir::Files))
        dir.remove(old);
    return true;
}

void DemoSnapshots::Request(const QString& name)
{
    // A name asked for twice before the next frame is taken once.
    if (!pending_.contains(name))
        pending_ << name;
}

bool DemoSnapshots::Take(const QString& name)
{
    if (!GS)
        return false;
    const QString path = QDir(dir_).filePath(name + QStringLiteral(".png"));
    // A deep copy: the renderer draws the next frame into the canvas meanwhile.
    const QImage frame = GS->GetCanvas().copy();
    // Taking a name again moves its path to the end, so Written lists it once, in its latest
    // position.
    written_.removeAll(path);
    written_ << path;
    writer_.start([this, frame, path]() {
        if (!frame.save(path)) {
            QMutexLocker locker(&failedLock_);
            failed_ << path;
        }
    });
    emit Taken(name);
    return true;
}

void DemoSnapshots::Flush()
{
    writer_.waitForDone();
    QStringList failed;
    {
        QMutexLocker locker(&failedLock_);
        failed.swap(failed_);
    }
    for (const QString& path : qAsConst(failed)) {
        HostLogFailure("DemoSnapshots::Flush cannot write %s", qUtf8Printable(path));
        written_.removeAll(path);
    }
}

bool DemoSnapshots::SaveNow(const QString& name)
{
    if (!Take(name))
        return false;
    Flush();
    return written_.contains(QDir(dir_).filePath(name + QStringLiteral(".png")));
}

QStringList DemoSnapshots::Written()
{
    Flush();
    return written_;
}

void DemoSnapshots::HandleFrame()
{
    // The list is copied and cleared first, so a Request made from a Taken handler waits for the
    // next frame.
    const QStringList names = pending_;
    pending_.clear();
    for (const QString& name : names)
        Take(name);
}
