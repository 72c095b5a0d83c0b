#pragma once

#include <QString>

/// Publishes an installation folder for the updater: for every file below `installation` it writes
/// `output` + relative path + ".qcompress" (Qt's qCompress form) and, last, the file list
/// `output` + `list_name` (a JSON array of name, compressed_size, origin_size, origin_file_ver and
/// origin_md5, sorted by name). Serving `output` over HTTP makes it a remote_url for the updater.
class PatchMaker {
public:
    struct Summary {
        int files = 0;
        qint64 origin_bytes = 0;
        qint64 compressed_bytes = 0;
    };

    /// False with a reason in `error` on the first file that cannot be read or written, or one that
    /// is too large for the list's 32-bit sizes. Symbolic links are not followed.
    static bool Make(const QString& installation, const QString& output, const QString& list_name,
                     Summary* summary, QString* error);
};
