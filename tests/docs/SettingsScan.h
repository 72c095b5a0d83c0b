#pragma once

// Finds, in the kit's sources, every setting it reads, in the forms the code declares them in, and
// reads the tables of docs/settings.md, so that the two can be compared.
//
// What counts as a declaration (kept to forms the code uses on purpose, no C++ parsing):
// - Scene keys: a wide-string constant (`... wchar_t ... kName = L"key";`, or an array of them) in a
//   header named `<Plugin>Keys.h`. Not keys: a `k...Prefix` constant (a key prefix, see below),
//   `kClassName`, `kDisplayName`, `kDescription`, `kDefault...` constants, and values that are not
//   plain names (letters, digits, '_'): paths, texts, placeholders.
//   A header named in `suffixSetFiles` declares shared key suffixes instead: every plug-in header
//   that declares a prefix then reads prefix + suffix for each of them.
// - Settings-file keys: `char Owner::kSomethingKey[] = "key"` (or `char kSomethingKey[] = "key"`,
//   whose owner is the file's name without extension) anywhere in the sources.
// - Environment variables: the first argument of qgetenv, qEnvironmentVariable...(), getenv or
//   secure_getenv: a literal, or a `k...` constant defined as `kName[] = "NAME"` (in the same file,
//   else anywhere). Any other argument is reported, since it would hide a variable.
// Test programs (tst_*.cpp) and this scanner are not scanned: their texts are fixtures.

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace SettingsScan {

struct KeysHeader {
    QStringList keys;
    QStringList prefixes;
};

/// The scene keys and key prefixes a `*Keys.h` header declares.
KeysHeader ReadKeysHeader(const QString& text);

struct FileKey {
    QString owner;
    QString key;
};

/// The settings-file keys declared in one source file called `fileStem` (without extension).
QList<FileKey> ReadFileKeys(const QString& text, const QString& fileStem);

/// `kName[] = "text"` constants of one source file, by name.
QHash<QString, QString> ReadStringConstants(const QString& text);

struct EnvironmentReads {
    QStringList variables;
    QStringList unresolved; ///< arguments naming no variable this scan can see
};

/// The environment variables one source file reads; `constants` are its own string constants,
/// `elsewhere` those of the whole tree.
EnvironmentReads ReadEnvironment(const QString& text, const QHash<QString, QString>& constants,
                                 const QHash<QString, QString>& elsewhere);

/// What the code reads, as comparable items ("scene Pollmark vote_title", "file SpeedTestSettings
/// speedtest/ws_secret", "environment VELMAR_PASSWORD"), each with the file (relative to the root)
/// that declares it.
struct CodeCatalog {
    QMap<QString, QString> items;
    QStringList problems;
};

/// Scans every C++ source below `root`, skipping hidden folders and build trees.
CodeCatalog ScanTree(const QString& root, const QStringList& suffixSetFiles);

/// Every file called `name` below `root`, with the same folders left out as ScanTree.
QStringList FindByName(const QString& root, const QString& name);

/// A table of the document that a `<!-- check: KIND [NAME] -->` line marks.
struct DocTable {
    QString kind;            ///< "scene", "file", "environment" or "present"
    QString name;            ///< the plug-in, for "scene"
    int line = 0;            ///< of the marker, 1-based
    QStringList header;      ///< the column titles, lower case
    QList<QStringList> rows; ///< cells, trimmed
    QList<int> rowLines;
};

QList<DocTable> ReadTables(const QString& markdown);

/// The texts between backticks in a cell.
QStringList Quoted(const QString& cell);

struct DocCatalog {
    QMap<QString, int> items; ///< comparable items, with the line of their row
    /// "present" rows: variable or key -> names of the files it must appear in, with the row's line.
    QList<QPair<QString, QStringList>> present;
    QList<int> presentLines;
    QStringList problems;
};

DocCatalog ReadDocument(const QString& markdown);

} // namespace SettingsScan
