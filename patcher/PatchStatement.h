#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

/// What one signed file of a publication must be. Digests are lowercase hex.
struct SignedFile {
    QString name;               ///< as in the file list (patch) or the installer's file name
    qint64 origin_size = -1;    ///< bytes of the file itself
    qint64 compressed_size = -1; ///< bytes of its ".qcompress" resource (patch only)
    QByteArray md5;             ///< the list's "origin_md5" (or the installer's -md5:)
    QByteArray sha256;          ///< of the file's bytes
    QByteArray resource_sha256; ///< of the ".qcompress" resource (patch only)
};

/// The statement a publisher signs: which version it publishes, until when the statement may be
/// believed, and the exact bytes that make it up. For patch mode it pins the file list (its size and
/// SHA-256) and every file and resource; for full mode the one installer.
///
/// Its JSON form, the bytes that are signed:
///   {"type": "velmar-patch" | "velmar-installer", "version": "1.2.0",
///    "published": "2025-05-01T12:00:00Z", "expires": "2025-06-01T12:00:00Z",
///    "list": {"name": "filelist", "size": 812, "sha256": "..."},            (patch)
///    "files": [{"name", "origin_size", "compressed_size", "md5", "sha256", "resource_sha256"}],  (patch)
///    "installer": {"name", "size", "md5", "sha256"}}                         (installer)
struct PatchStatement {
    enum class Kind { Patch, Installer };

    Kind kind = Kind::Patch;
    QString version;    ///< dotted numbers only ("1.2.0")
    QDateTime published; ///< UTC
    QDateTime expires;   ///< UTC; the statement is refused from this moment on
    QString list_name;
    qint64 list_size = -1;
    QByteArray list_sha256;
    QList<SignedFile> files; ///< patch: one per list entry
    SignedFile installer;    ///< installer: the one file

    QByteArray ToJson() const;
    /// False with a reason when `json` is no statement of this form.
    static bool FromJson(const QByteArray& json, PatchStatement* statement, QString* error);
    /// True for a version text the updater can order: dotted decimal numbers.
    static bool IsVersion(const QString& version);
};

// The signature file published beside the file list (list name + ".sig") or the installer (its
// name + ".sig"):
//   {"statement": "<base64 of the statement's JSON>", "key_id": "<16 hex digits>",
//    "signature": "<base64 of the 64-byte Ed25519 signature of those JSON bytes>"}
// The statement travels as the exact bytes that were signed, so no reformatting can change them.
namespace PatchEnvelope {

/// The signature file for `statement`, signed with the PEM private key.
bool Seal(const PatchStatement& statement, const QByteArray& private_key_pem, QByteArray* envelope, QString* error);

/// The parts of a signature file; false when it is not one.
bool Split(const QByteArray& envelope, QByteArray* statement_json, QByteArray* key_id, QByteArray* signature);

} // namespace PatchEnvelope
