#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

/// Publishes an installation folder for the updater: for every file below `installation` it writes
/// `output` + relative path + ".qcompress" (Qt's qCompress form), then the file list
/// `output` + `list_name` (a JSON array of name, compressed_size, origin_size, origin_file_ver and
/// origin_md5, sorted by name), and last its signature file `output` + `list_name` + ".sig" (see
/// PatchStatement). Serving `output` over HTTP makes it a remote_url for the updater.
class PatchMaker {
public:
    struct Summary {
        int files = 0;
        qint64 origin_bytes = 0;
        qint64 compressed_bytes = 0;
    };

    /// Who signs and what: the publisher's Ed25519 private key (PEM, read from a file the publisher
    /// keeps; never stored by the tool), the version published, and when the signature stops being
    /// believed. `published` defaults to now.
    struct Signing {
        QByteArray private_key_pem;
        QString version;
        QDateTime expires;
        QDateTime published;
    };

    /// False with a reason in `error` on the first file that cannot be read or written, one that is
    /// too large for the list's 32-bit sizes, or one whose name the updater would refuse. Symbolic
    /// links and the updater's own state folder are not published.
    static bool Make(const QString& installation, const QString& output, const QString& list_name,
                     const Signing& signing, Summary* summary, QString* error);

    /// Signs a file list already in `output` (with its resources beside it): writes list_name + ".sig"
    /// holding the list's and every file's and resource's SHA-256. Sizes and MD5 digests are taken
    /// from the list as it stands.
    static bool Sign(const QString& output, const QString& list_name, const Signing& signing, QString* error);

    /// Publishes a full installer: copies it into `output` and writes its name + ".sig" beside it.
    static bool SignInstaller(const QString& installer, const QString& output, const Signing& signing, QString* error);
};
