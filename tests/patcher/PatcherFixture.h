#pragma once
// A fresh installation, download folder and published tree for one updater test.

#include "PatchSettings.h"
#include "PatcherTestSupport.h"

#include <QTemporaryDir>

#include <map>
#include <memory>

namespace pt {

struct Fixture {
    QTemporaryDir root;
    QString fresh;     ///< the new version's files, as the publisher has them
    QString install;   ///< the installation to bring up to date (with trailing '/')
    QString download;  ///< the download folder (with trailing '/')
    std::unique_ptr<PublishedTree> tree;
    PatchSettings settings;

    /// Publishes `published` and lays out `installed`; false when any step fails.
    bool init(const std::map<QString, QByteArray>& published, const std::map<QString, QByteArray>& installed)
    {
        if (!root.isValid())
            return false;
        fresh = root.filePath(QStringLiteral("fresh"));
        install = root.filePath(QStringLiteral("install")) + QLatin1Char('/');
        download = root.filePath(QStringLiteral("download")) + QLatin1Char('/');
        QDir().mkpath(fresh);
        QDir().mkpath(install);
        for (const auto& f : published)
            if (!writeFile(fresh + QLatin1Char('/') + f.first, f.second))
                return false;
        for (const auto& f : installed)
            if (!writeFile(install + f.first, f.second))
                return false;
        tree = std::make_unique<PublishedTree>(root.filePath(QStringLiteral("published")) + QLatin1Char('/'));
        if (!tree->publish(fresh) || !tree->start())
            return false;
        settings = PatchSettings();
        settings.remote_url = tree->baseUrl();
        settings.local_path = install;
        settings.download_path = download;
        settings.main_exe_name = QStringLiteral("velmar_no_such_program");
        settings.trusted_keys = {tree->key.trusted()};
        return true;
    }
};

} // namespace pt
