#pragma once

#include <QString>
#include <QStringList>

// Whether the updater may write into an installation. A copy installed by the system's package
// manager is updated by the package manager alone: the updater refuses it before it closes or
// writes anything, as it refuses a copy it cannot write, so that no installation is ever left
// half-written. A copy in the user's own folders (a release archive unpacked there) passes.
namespace InstallGuard {

/// The packages of the dpkg database that own any of `files` (absolute paths; those that do not
/// exist are passed over), one "package: path" line each. Each file is looked up in the database
/// of the root it lies in: the system's for a file below /, or that of a tree made with
/// `dpkg --root` when the file lies below one. Empty when no package owns one, or when there is
/// no dpkg.
QStringList OwningPackages(const QStringList& files);

/// Why `local_path` + each of `names` may not be written: owned by a package, or in a folder this
/// user cannot write. The reason is the text shown to the user; empty when all may be written.
QString Refusal(const QString& local_path, const QStringList& names);

} // namespace InstallGuard
