#include "PatchMaker.h"

#include "CMD5.h"
#include "PatchFiles.h"
#include "SystemInfo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

bool PatchMaker::Make(const QString& installation, const QString& output, const QString& list_name,
                      Summary* summary, QString* error)
{
    const QDir source(installation);
    if (!source.exists()) {
        *error = QStringLiteral("no folder %1").arg(installation);
        return false;
    }
    const QString out_root = QDir(output).absolutePath();
    if ((out_root + QLatin1Char('/')).startsWith(source.absolutePath() + QLatin1Char('/'))) {
        *error = QStringLiteral("the output folder lies inside the installation");
        return false;
    }

    QStringList names;
    QDirIterator it(source.absolutePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(source.relativeFilePath(it.next()));
    names.sort();

    Summary totals;
    QJsonArray list;
    for (const QString& name : qAsConst(names)) {
        const QString path = source.filePath(name);
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, in.errorString());
            return false;
        }
        if (in.size() > std::numeric_limits<int>::max()) {
            *error = QStringLiteral("%1 is larger than the file list can describe").arg(path);
            return false;
        }
        const QByteArray data = in.readAll();
        const QByteArray packed = qCompress(data);

        PatchEntry entry;
        entry.name = name;
        entry.compressed_size = packed.size();
        entry.origin_size = data.size();
        entry.origin_file_ver = GetFileVersion(path);
        entry.origin_md5 = QString::fromLatin1(GetMD5(data));
        list.append(entry.ToJson());

        if (!PatchFiles::WriteBytes(out_root + QLatin1Char('/') + name + QStringLiteral(".qcompress"), packed, false,
                                    error))
            return false;
        ++totals.files;
        totals.origin_bytes += data.size();
        totals.compressed_bytes += packed.size();
    }
    // The list goes last, so a server never offers a list whose resources are not there yet.
    if (!PatchFiles::WriteBytes(out_root + QLatin1Char('/') + list_name, QJsonDocument(list).toJson(QJsonDocument::Indented),
                                false, error))
        return false;
    if (summary)
        *summary = totals;
    return true;
}
