#pragma once

// What the package test needs around the kit's packages: programs run with an environment of the
// test's choosing (a streamer's empty home, no XDG variables), file trees compared before and after,
// and programs run in a user and mount namespace of their own, where the test may mount over the
// machine's folders without changing anything outside that namespace.

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace PackageRig {

/// How a program ended and what it printed.
struct Result {
    int code = -1;      ///< exit code; -1 when it did not start or was killed
    QByteArray out;     ///< standard output
    QByteArray err;     ///< standard error
    /// Both streams with the command, for a failure message.
    QString Describe() const;
    QString command;
};

/// Runs `program` with `args` in `environment` and `folder` (the test's own when empty), for at most
/// `timeoutMs` (then killed).
Result Run(const QString& program, const QStringList& args, const QProcessEnvironment& environment,
           const QString& folder = QString(), int timeoutMs = 120000);
/// Run() in the test's own environment.
Result Run(const QString& program, const QStringList& args, int timeoutMs = 120000);

/// The test's environment as a streamer's session has it: HOME at `home`, XDG_RUNTIME_DIR at
/// `runtime` (made owner-only), none of XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_CACHE_HOME and
/// XDG_DATA_HOME (the defaults below HOME apply), no display and no OBS or Velmar variables.
QProcessEnvironment StreamerEnvironment(const QString& home, const QString& runtime);

/// Every file, link and folder below `root` (relative path, folders ending in '/') with its size and
/// modification time, to tell whether anything was written there.
QMap<QString, QString> Tree(const QString& root);
/// The files (not folders) below `root`, relative, sorted.
QStringList Files(const QString& root);

/// Whether this machine lets an unprivileged process make a user and mount namespace (unshare -rm).
bool NamespacesWork();
/// Runs `script` with sh in a new user and mount namespace (root there, mapped to the test's user),
/// with `args` as $1, $2, ...: whatever it mounts is seen by it and its children only.
Result RunInNamespace(const QString& script, const QStringList& args, const QProcessEnvironment& environment,
                      const QString& folder = QString(), int timeoutMs = 120000);

/// The ELF files (programs and libraries) below `root`, relative.
QStringList ElfFiles(const QString& root);

} // namespace PackageRig
