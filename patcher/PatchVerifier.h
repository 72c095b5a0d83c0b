#pragma once

#include "PatchFiles.h"
#include "PatchKeys.h"
#include "PatchRefusal.h"
#include "PatchStatement.h"

#include <QDateTime>

#include <functional>

/// Decides whether a publication may be installed, before anything of it is downloaded or run: the
/// signature file must carry a statement signed by one of the trusted keys, of the expected kind,
/// not expired by the clock, and for a version no older than the installed one. The file list and
/// every downloaded byte are then held to that statement. No I/O: bytes in, a refusal or none out.
class PatchVerifier {
public:
    using Clock = std::function<QDateTime()>;

    /// `installed_version` is what the installation holds now (dotted numbers; empty for unknown).
    /// `clock` gives the current UTC time; the system clock when null.
    PatchVerifier(QList<TrustedKey> keys, QString installed_version, Clock clock = nullptr);

    /// Opens the signature file `envelope`. On success fills `statement` and `signer`.
    PatchRefusal Open(const QByteArray& envelope, PatchStatement::Kind kind, PatchStatement* statement,
                      TrustedKey* signer) const;

    /// Holds the fetched file list to the statement: its exact bytes, then every entry: a safe name,
    /// an MD5 digest, and the same sizes and digest as the statement's file of that name. Fills
    /// `entries` on success.
    static PatchRefusal CheckList(const PatchStatement& statement, const QByteArray& list, QList<PatchEntry>* entries);

    /// The statement's file for `name`, or null.
    static const SignedFile* FileOf(const PatchStatement& statement, const QString& name);

    /// Orders two version texts by their dotted numbers; -1, 0 or 1.
    static int CompareVersions(const QString& a, const QString& b);

private:
    QList<TrustedKey> keys_;
    QString installed_version_;
    Clock clock_;
};
