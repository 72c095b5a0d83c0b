#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

/// A public key the updater trusts, with the name it shows for what that key signed.
struct TrustedKey {
    QString name;          ///< shown in the window and the log ("Velmar release 2025")
    QByteArray public_key; ///< 32 raw Ed25519 bytes
};

// The updater's trusted publishing keys. They are a setting: the file "trusted_keys" in the
// updater's configuration folder ($XDG_CONFIG_HOME/velmar_patcher/) replaces the built-in list when
// present, so a new key can be added (and an old one dropped) without a new updater. Never taken
// from the command line or the server: whoever serves the update must not choose who may sign it.
//
// File format, one key per line, '#' starts a comment line:
//   ed25519 <public key: 32 bytes, base64> <name, the rest of the line>
namespace PatchKeys {

/// The keys in `text`. A line that is not a key is skipped and described in `problems`.
QList<TrustedKey> Parse(const QString& text, QStringList* problems);

/// One line of the file for `key`.
QString Format(const TrustedKey& key);

/// The keys the kit's releases are signed with, built into the updater.
QList<TrustedKey> BuiltIn();

/// The keys file's path: "trusted_keys" in the updater's configuration folder.
QString SettingsFile();

/// The keys from SettingsFile() when it exists, else BuiltIn(). False with a reason in `error` when
/// the file exists but cannot be read or holds no key: the updater then trusts nothing rather than
/// falling back to keys the user meant to replace.
bool Load(QList<TrustedKey>* keys, QString* error);

/// The key whose KeyId is `id`, or null.
const TrustedKey* Find(const QList<TrustedKey>& keys, const QByteArray& id);

} // namespace PatchKeys
