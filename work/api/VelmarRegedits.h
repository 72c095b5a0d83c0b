#pragma once

#include "velmar_work_export.h"

#include <QSettings>
#include <QString>

/// The library's settings under the product's key of the current user:
/// HKEY_CURRENT_USER\Software\Velmar\<name> in the Windows registry, <user config folder>/Velmar/<name>.conf
/// elsewhere (QSettings' native format in both cases). Read and write through the QSettings interface.
class VELMAR_WORK_EXPORT VelmarRegedits : public QSettings {
public:
    /// The key that the tool's own settings live under ("Tool").
    static const char kToolName[];

    /// The tool's setting `key` as text, trimmed; `fallback` when it is unset or blank. Uses nothing
    /// but QSettings, so it may run while the library is being loaded.
    static QString ToolText(const char* key, const char* fallback);

    explicit VelmarRegedits(QString name);
    ~VelmarRegedits() override;

    /// "HKEY_CURRENT_USER\Software\Velmar\" followed by the name given to the constructor.
    QString RegPath() const { return reg_path_; }

private:
    QString reg_path_;
};
