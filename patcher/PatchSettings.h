#pragma once

#include "PatchKeys.h"

#include <QString>
#include <QStringList>

/// What one run of the updater does, taken from its command line once before the window opens and
/// read-only afterwards. Folders and the base address are joined to names by plain concatenation,
/// so callers pass them with their trailing separator ("C:/Velmar/", "https://host/update/").
struct PatchSettings {
    bool full = false;                              ///< "-full:": download and start one installer
    QString remote_url;                             ///< "-remote_url:": base address, or the installer's address in full mode
    QString local_path;                             ///< "-local_path:": installation folder
    QString file_list_name = QStringLiteral("filelist"); ///< "-file_list_name:"
    QString main_exe_name;                          ///< "-main_exe_name:": file name of the main program
    QString md5;                                    ///< "-md5:": full mode, expected digest of the installer
    QString download_path;                          ///< "-download_path:": where downloads land
    QString setup_file_name;                        ///< "-setup_file_name:": full mode, installer file name
    /// Who may sign an update: never from the command line (see PatchKeys); the program loads them
    /// from the user's settings, tests set them here.
    QList<TrustedKey> trusted_keys = PatchKeys::BuiltIn();

    /// Applies every argument (the program path included). The first option found anywhere in an
    /// argument wins; its value is the text after the argument's first ':'. Later arguments
    /// overwrite earlier ones; arguments that match nothing are ignored.
    void ParseArguments(const QStringList& arguments);

    /// The process-wide record.
    static PatchSettings& Instance();
};
