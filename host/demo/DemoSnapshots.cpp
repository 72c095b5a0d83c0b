#include "DemoSnapshots.h"

#include "HostLog.h"
#include "OBSApi.h"

#include <QDir>

DemoSnapshots::DemoSnapshots(QString dir, QObject* parent)
    : QObject(parent)
    , dir_(std::move(dir))
{
}

bool DemoSnapshots::Prepare()
{
    QDir dir(dir_);
    if (!dir.mkpath(QStringLiteral("."))) {
        HostLogFailure("DemoSnapshots::Prepare cannot create %s", qUtf8Printable(dir_));
        return false;
    }
    for (const QString& old : dir.entryList({QStringLiteral("*.png")}, QDir::Files))
        dir.remove(old);
    return true;
}

void DemoSnapshots::Request(const QString& name)
{
    if (!pending_.contains(name))
        pending_ << name;
}

bool DemoSnapshots::SaveNow(const QString& name)
{
    if (!GS)
        return false;
    const QString path = QDir(dir_).filePath(name + QStringLiteral(".png"));
    if (!GS->GetCanvas().save(path)) {
        HostLogFailure("DemoSnapshots::SaveNow cannot write %s", qUtf8Printable(path));
        return false;
    }
    written_.removeAll(path);
    written_ << path;
    return true;
}

void DemoSnapshots::HandleFrame()
{
    const QStringList names = pending_;
    pending_.clear();
    for (const QString& name : names)
        SaveNow(name);
}
