/*
 * Loads and saves an XElement tree as a JSON file. Open always starts from a fresh root and
 * remembers the path before reading, so after a failed read the config is empty but still bound to
 * that path, and a later Save overwrites the file. Save writes indented JSON through QSaveFile, so
 * the file on disk is replaced only when the commit succeeds. Close discards the tree and forgets
 * the path.
 */
#include "XConfig.h"
#include "ObsLog_p.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

XConfig::XConfig()
    : root_(std::make_unique<XElement>(L"root"))
{
}

XConfig::~XConfig() = default;

bool XConfig::Open(const QString& path)
{
    // The path is kept even when reading fails below.
    path_ = path;
    root_ = std::make_unique<XElement>(L"root");
    QFile file(path);
    // A file that does not exist yet counts as an empty config.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        ObsLogFailure("XConfig::Open cannot read %s", qUtf8Printable(path));
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON whose top level is an array or scalar is rejected too.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        ObsLogFailure("XConfig::Open malformed file %s: %s", qUtf8Printable(path),
            qUtf8Printable(error.errorString()));
        return false;
    }
    root_->FromJson(doc.object());
    return true;
}

bool XConfig::Save() const
{
    // Without a path (never opened, or after Close), nothing is written.
    if (path_.isEmpty())
        return false;
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        ObsLogFailure("XConfig::Save cannot write %s", qUtf8Printable(path_));
        return false;
    }
    file.write(QJsonDocument(root_->ToJson()).toJson(QJsonDocument::Indented));
    // Until commit, the old file stays untouched; a failed commit discards the new data.
    if (!file.commit()) {
        ObsLogFailure("XConfig::Save cannot commit %s", qUtf8Printable(path_));
        return false;
    }
    return true;
}

bool XConfig::SaveAs(const QString& path)
{
    path_ = path;
    return Save();
}

void XConfig::Close()
{
    root_ = std::make_unique<XElement>(L"root");
    path_.clear();
}
