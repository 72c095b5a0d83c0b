#pragma once

#include <QString>

/// Why the updater refused a publication, or nothing. The code names the rule that was broken (the
/// log shows its CodeName), the detail the file, key or versions concerned.
struct PatchRefusal {
    enum Code {
        None,
        Unsigned,     ///< no signature file beside the list or the installer
        Malformed,    ///< a signature file, statement or file list that cannot be read
        BadSignature, ///< the signature does not match the statement
        UnknownKey,   ///< signed by a key the updater does not trust
        Expired,      ///< the statement's expiry time has passed (a frozen server)
        Rollback,     ///< a version older than the installed one
        WrongKind,    ///< a statement for something else (another list, an installer for a list)
        FileMismatch, ///< bytes or sizes that differ from what was signed
        UnsafeName,   ///< a name that leads outside the installation
        NoDigest,     ///< a file list entry without its MD5 digest
        TooLarge,     ///< a download longer than its signed (or the largest allowed) size
    };

    Code code = None;
    QString detail;

    static PatchRefusal Make(Code code, const QString& detail) { return PatchRefusal{code, detail}; }
    bool IsRefused() const { return code != None; }
    /// A stable word for the log and tests ("bad-signature").
    QString CodeName() const;
    /// The sentence the window shows.
    QString Text() const;
};
