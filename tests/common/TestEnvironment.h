#pragma once

// The private surroundings every test runs in: its own settings folder and log, the build's
// programs found without help, and waits on signals. Linked into every test by velmar_add_test.

#include <QString>

namespace VelmarTest {

/// A folder of this test process's own, removed when the process ends.
QString PrivateDir();

/// Settings (QSettings user scope, native and INI) and XDG_CONFIG_HOME move to a fresh, empty
/// folder below PrivateDir(); returns it. Call before anything reads a setting. velmar_add_test
/// already points XDG_CONFIG_HOME at a per-test folder of the build tree, so a test that never
/// calls this still cannot touch the user's settings; this makes them empty on every run.
QString UsePrivateSettings();

/// Installs a fresh process log (Singleton<LogManager>) writing to PrivateDir()/log.txt.
void UsePrivateLog();
/// Both of the above: the usual first line of initTestCase.
void UsePrivateEnvironment();

/// Everything the process log holds so far, decoded as the log writes it; empty without a log.
QString LogText();
/// Empties the process log (a new, empty file at the same place).
void ClearLog();

/// The build's program folder (bin/): $VELMAR_BIN_DIR when set, else the folder this build was
/// configured with, so a test run by hand finds the programs of its own build.
QString BinDir();
/// The source tree: $VELMAR_SOURCE_DIR when set, else the one this build was configured from.
QString SourceDir();
/// A program of the build: BinDir()/name.
QString Program(const QString& name);
/// The plug-in folder of the build: BinDir()/plugins.
QString PluginDir();
/// Makes BinDir() the working folder, as under the host (plug-ins open "./plugins/<name>/...");
/// returns the folder left, where the test's own output belongs.
QString EnterBinDir();

} // namespace VelmarTest
