/*
 * Catalogues the settings a source tree declares and the ones a markdown document lists, so the
 * two can be compared. ScanTree walks the tree and collects scene keys from per-plug-in Keys
 * headers (prefixes crossed with shared suffixes), file keys from `char kXxxKey[] = "..."`
 * definitions and environment variables from getenv-style calls. It resolves constant arguments
 * through string constants found anywhere in the tree. ReadDocument reads tables introduced by
 * `<!-- check: kind name -->` markers. Both sides produce items of the form "scene P K", "file
 * OWNER K" or "environment NAME", and both report problems as plain text.
 */
#include "SettingsScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace SettingsScan {

namespace {

// A value must be a plain identifier: key literals failing this are dropped, and environment names
// failing it are reported unresolved.
const QRegularExpression& PlainName()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re;
}

// Constants named ...Prefix hold prefixes that ScanTree combines with every shared suffix.
bool IsPrefixName(const QString& name)
{
    return name.endsWith(QLatin1String("Prefix"));
}

// Constants of a Keys header that hold names or values rather than keys.
bool IsNotAKeyName(const QString& name)
{
    return name == QLatin1String("kClassName") || name == QLatin1String("kDisplayName")
           || name == QLatin1String("kDescription") || name.startsWith(QLatin1String("kDefault"));
}

// An unreadable file yields empty text and is then scanned as if it declared nothing.
QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Directories named build or build-*, or holding a CMakeCache.txt, are skipped, so generated
// copies of sources are not counted.
bool IsBuildTree(const QFileInfo& dir)
{
    return dir.fileName() == QLatin1String("build") || dir.fileName().startsWith(QLatin1String("build-"))
           || QFileInfo::exists(dir.filePath() + QStringLiteral("/CMakeCache.txt"));
}

// Depth-first walk with entries sorted by name, so the file order, and with it which file "wins"
// in the catalogs, is stable. Hidden entries are skipped and symlinked directories are not
// followed.
template <typename Wanted>
void CollectFiles(const QString& dir, const Wanted& wanted, QStringList* files)
{
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (entry.isDir()) {
            if (!entry.isSymLink() && !IsBuildTree(entry))
                CollectFiles(entry.filePath(), wanted, files);
        } else if (wanted(entry)) {
            files->append(entry.filePath());
        }
    }
}

// Only .h, .cpp and .c files count. Test files (tst_*) and the scanner's own sources are left out,
// since their literals would read as declarations.
bool IsScannedSource(const QFileInfo& file)
{
    const QString suffix = file.suffix();
    if (suffix != QLatin1String("h") && suffix != QLatin1String("cpp") && suffix != QLatin1String("c"))
        return false;
    return !file.fileName().startsWith(QLatin1String("tst_"))
           && file.completeBaseName() != QLatin1String("SettingsScan");
}

} // namespace

KeysHeader ReadKeysHeader(const QString& text)
{
    // One declaration: "wchar_t", anything but a name, the constant's name, an optional array
    // bound, "=", and everything up to ";" (a literal or a brace list of literals).
    static const QRegularExpression declaration(
        QStringLiteral(R"re(\bwchar_t\b[^;={}]*?\b(k\w+)\s*(?:\[[^\]]*\])?\s*=\s*([^;]*);)re"));
    // Allows escaped characters, so an escaped quote does not end the literal early.
    static const QRegularExpression literal(QStringLiteral(R"re(L"((?:[^"\\]|\\.)*)")re"));
    // Example: `const wchar_t kFooKeys[] = {L"title", L"a b"};` adds "title" and drops "a b". A
    // name ending in Prefix sends its values to prefixes instead, and kClassName, kDefault... and
    // the like are skipped.
    KeysHeader header;
    auto it = declaration.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        if (IsNotAKeyName(name))
            continue;
        auto values = literal.globalMatch(m.captured(2));
        while (values.hasNext()) {
            const QString value = values.next().captured(1);
            if (!PlainName().match(value).hasMatch())
                continue;
            (IsPrefixName(name) ? header.prefixes : header.keys).append(value);
        }
    }
    return header;
}

QList<FileKey> ReadFileKeys(const QString& text, const QString& fileStem)
{
    // `char Foo::kBarKey[] = "bar"` gives owner Foo and key bar. Without a class qualifier, the
    // file stem is the owner, so the same line in Baz.cpp gives owner Baz.
    static const QRegularExpression declaration(
        QStringLiteral(R"re(\bchar\s+(?:(\w+)::)?(k\w*Key)\s*\[\s*\]\s*=\s*"([^"]*)")re"));
    QList<FileKey> keys;
    auto it = declaration.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        keys.append({m.captured(1).isEmpty() ? fileStem : m.captured(1), m.captured(3)});
    }
    return keys;
}

// Any k-named array assigned a narrow string literal. A later definition of the same name in the
// same text overwrites the earlier one.
QHash<QString, QString> ReadStringConstants(const QString& text)
{
    static const QRegularExpression definition(QStringLiteral(R"re(\b(k\w+)\s*\[\s*\]\s*=\s*"([^"]*)")re"));
    QHash<QString, QString> constants;
    auto it = definition.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        constants.insert(m.captured(1), m.captured(2));
    }
    return constants;
}

EnvironmentReads ReadEnvironment(const QString& text, const QHash<QString, QString>& constants,
                                 const QHash<QString, QString>& elsewhere)
{
    // Captures the first argument of these calls up to the first comma or closing parenthesis.
    static const QRegularExpression call(
        QStringLiteral(R"re(\b(?:qgetenv|qEnvironmentVariable|qEnvironmentVariableIsEmpty|qEnvironmentVariableIsSet|)re"
                       R"re(qEnvironmentVariableIntValue|getenv|secure_getenv)\s*\(\s*([^,)]*))re"));
    static const QRegularExpression quoted(QStringLiteral(R"re(^"([^"]*)"$)re"));
    static const QRegularExpression constant(QStringLiteral(R"re(^(?:\w+::)*(k\w+)$)re"));
    EnvironmentReads reads;
    auto it = call.globalMatch(text);
    while (it.hasNext()) {
        const QString argument = it.next().captured(1).trimmed();
        QString variable;
        const QRegularExpressionMatch literal = quoted.match(argument);
        const QRegularExpressionMatch named = constant.match(argument);
        // A quoted literal is taken as is. A possibly qualified k-constant is looked up first in
        // this file's constants, then in the tree-wide table. For example, qgetenv(Ns::kVar)
        // resolves to APP_MODE when some file defines `kVar[] = "APP_MODE"`.
        if (literal.hasMatch())
            variable = literal.captured(1);
        else if (named.hasMatch())
            variable = constants.contains(named.captured(1)) ? constants.value(named.captured(1))
                                                             : elsewhere.value(named.captured(1));
        // An expression, or a constant found nowhere, leaves variable empty, which fails
        // PlainName, so the raw argument is reported as unresolved.
        if (PlainName().match(variable).hasMatch())
            reads.variables.append(variable);
        else
            reads.unresolved.append(argument);
    }
    return reads;
}

CodeCatalog ScanTree(const QString& root, const QStringList& suffixSetFiles)
{
    CodeCatalog catalog;
    QStringList files;
    CollectFiles(root, IsScannedSource, &files);
    const QDir base(root);

    // First pass: each file is read once, its text cached and its constants recorded. A name
    // defined with different values in two files becomes ambiguous and is dropped from the shared
    // table, so it resolves only inside a file that defines it.
    QHash<QString, QString> texts;
    QHash<QString, QHash<QString, QString>> constantsByFile;
    QHash<QString, QString> elsewhere;
    QSet<QString> ambiguous;
    for (const QString& path : qAsConst(files)) {
        const QString text = ReadText(path);
        texts.insert(path, text);
        const QHash<QString, QString> constants = ReadStringConstants(text);
        constantsByFile.insert(path, constants);
        for (auto c = constants.cbegin(); c != constants.cend(); ++c) {
            if (elsewhere.contains(c.key()) && elsewhere.value(c.key()) != c.value())
                ambiguous.insert(c.key());
            elsewhere.insert(c.key(), c.value());
        }
    }
    for (const QString& name : qAsConst(ambiguous))
        elsewhere.remove(name);

    // Shared suffixes first: every prefix a plug-in declares combines with all of them.
    QStringList suffixes;
    QString suffixFile;
    for (const QString& path : qAsConst(files)) {
        if (suffixSetFiles.contains(QFileInfo(path).fileName())) {
            suffixes += ReadKeysHeader(texts.value(path)).keys;
            suffixFile = base.relativeFilePath(path);
        }
    }

    for (const QString& path : qAsConst(files)) {
        const QFileInfo info(path);
        const QString relative = base.relativeFilePath(path);
        const QString& text = texts[path];
        if (info.fileName().endsWith(QLatin1String("Keys.h")) && !suffixSetFiles.contains(info.fileName())) {
            // sizeof counts the terminating NUL, hence the -1: "ChatKeys.h" gives the plug-in
            // "Chat". Each prefix combines with every suffix: prefix "a_" with suffixes x and y
            // gives "scene Chat a_x" and "scene Chat a_y".
            const QString plugin = info.fileName().chopped(int(sizeof("Keys.h")) - 1);
            const KeysHeader header = ReadKeysHeader(text);
            for (const QString& key : header.keys)
                catalog.items.insert(QStringLiteral("scene %1 %2").arg(plugin, key), relative);
            for (const QString& prefix : header.prefixes) {
                for (const QString& suffix : qAsConst(suffixes))
                    catalog.items.insert(QStringLiteral("scene %1 %2").arg(plugin, prefix + suffix),
                                         relative + QStringLiteral(" + ") + suffixFile);
            }
        }
        // QHash::insert replaces the value, so when two files define the same file key, the later
        // file in walk order is recorded.
        for (const FileKey& key : ReadFileKeys(text, info.completeBaseName()))
            catalog.items.insert(QStringLiteral("file %1 %2").arg(key.owner, key.key), relative);
        const EnvironmentReads reads = ReadEnvironment(text, constantsByFile.value(path), elsewhere);
        for (const QString& variable : reads.variables) {
            const QString item = QStringLiteral("environment ") + variable;
            // An environment variable read in several files keeps the first file in walk order.
            if (!catalog.items.contains(item))
                catalog.items.insert(item, relative);
        }
        for (const QString& argument : reads.unresolved)
            catalog.problems.append(QStringLiteral("%1 reads the environment variable named by `%2`, which is neither "
                                                   "a literal nor a k...[] = \"NAME\" constant")
                                        .arg(relative, argument));
    }
    return catalog;
}

// Same walk and skip rules as ScanTree, matching the exact file name.
QStringList FindByName(const QString& root, const QString& name)
{
    QStringList files;
    CollectFiles(
        root, [&name](const QFileInfo& file) { return file.fileName() == name; }, &files);
    return files;
}

// A cell without backticks gives an empty list, which ReadDocument reports as a row without a key
// or owner.
QStringList Quoted(const QString& cell)
{
    static const QRegularExpression backticks(QStringLiteral("`([^`]+)`"));
    QStringList texts;
    auto it = backticks.globalMatch(cell);
    while (it.hasNext())
        texts.append(it.next().captured(1));
    return texts;
}

// After a marker, blank lines are skipped and the table runs over consecutive lines starting with
// '|'. Row 0 is the lower-cased header, row 1 the separator, and later rows are kept with their
// 1-based line numbers. A marker followed by anything else gives an empty header.
QList<DocTable> ReadTables(const QString& markdown)
{
    static const QRegularExpression marker(QStringLiteral(R"re(^<!--\s*check:\s*(\w+)\s*(\S*)\s*-->\s*$)re"));
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    QList<DocTable> tables;
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = marker.match(lines[i].trimmed());
        if (!m.hasMatch())
            continue;
        DocTable table;
        table.kind = m.captured(1);
        table.name = m.captured(2);
        table.line = i + 1;
        int j = i + 1;
        while (j < lines.size() && lines[j].trimmed().isEmpty())
            ++j;
        int row = 0;
        for (; j < lines.size() && lines[j].trimmed().startsWith(QLatin1Char('|')); ++j, ++row) {
            QString line = lines[j].trimmed();
            // Removing the outer pipes keeps split from producing empty cells at the edges.
            line = line.mid(1);
            if (line.endsWith(QLatin1Char('|')))
                line.chop(1);
            QStringList cells = line.split(QLatin1Char('|'));
            for (QString& cell : cells)
                cell = cell.trimmed();
            if (row == 0) {
                for (const QString& cell : qAsConst(cells))
                    table.header.append(cell.toLower());
            } else if (row > 1) { // row 1 is the --- line
                table.rows.append(cells);
                table.rowLines.append(j + 1);
            }
        }
        tables.append(table);
        // With the loop's ++i, scanning resumes at the first line after the table, so lines inside
        // it are not tested as markers.
        i = j - 1;
    }
    return tables;
}

DocCatalog ReadDocument(const QString& markdown)
{
    DocCatalog doc;
    for (const DocTable& table : ReadTables(markdown)) {
        // Reports a missing column together with the marker's line and returns -1; the check after
        // the kind selection then skips the whole table.
        const auto column = [&table, &doc](const char* title) {
            const int index = table.header.indexOf(QLatin1String(title));
            if (index < 0)
                doc.problems.append(QStringLiteral("line %1: the %2 table has no \"%3\" column")
                                        .arg(table.line)
                                        .arg(table.kind, QLatin1String(title)));
            return index;
        };
        if (table.header.isEmpty()) {
            doc.problems.append(QStringLiteral("line %1: the marker is not followed by a table").arg(table.line));
            continue;
        }
        int keyColumn = -1;
        int ownerColumn = -1;
        QString prefix;
        if (table.kind == QLatin1String("scene")) {
            keyColumn = column("key");
            prefix = QStringLiteral("scene %1 ").arg(table.name);
        } else if (table.kind == QLatin1String("file")) {
            keyColumn = column("key");
            ownerColumn = column("read by");
        } else if (table.kind == QLatin1String("environment")) {
            keyColumn = column("variable");
            prefix = QStringLiteral("environment ");
        } else if (table.kind == QLatin1String("present")) {
            // Present tables accept either a key or a variable column.
            keyColumn = table.header.contains(QLatin1String("key")) ? column("key") : column("variable");
            ownerColumn = column("where");
        } else {
            doc.problems.append(QStringLiteral("line %1: unknown table kind \"%2\"").arg(table.line).arg(table.kind));
            continue;
        }
        // Only scene and environment tables need no owner column.
        if (keyColumn < 0
            || (table.kind != QLatin1String("scene") && table.kind != QLatin1String("environment") && ownerColumn < 0))
            continue;
        for (int r = 0; r < table.rows.size(); ++r) {
            const QStringList& cells = table.rows[r];
            const int line = table.rowLines[r];
            const QStringList names = Quoted(cells.value(keyColumn));
            if (names.isEmpty()) {
                doc.problems.append(QStringLiteral("line %1: no `key` in the row").arg(line));
                continue;
            }
            const QStringList owners = ownerColumn >= 0 ? Quoted(cells.value(ownerColumn)) : QStringList();
            if (ownerColumn >= 0 && owners.isEmpty()) {
                doc.problems.append(QStringLiteral("line %1: the row names no `reader` or file").arg(line));
                continue;
            }
            for (const QString& name : names) {
                // Present rows keep all their owners and are collected apart from items.
                if (table.kind == QLatin1String("present")) {
                    doc.present.append({name, owners});
                    doc.presentLines.append(line);
                    continue;
                }
                // File items use only the first quoted owner in the row.
                const QString item = table.kind == QLatin1String("file")
                                         ? QStringLiteral("file %1 %2").arg(owners.first(), name)
                                         : prefix + name;
                // A duplicate is reported, and the item keeps the line where it first appeared.
                if (doc.items.contains(item))
                    doc.problems.append(QStringLiteral("line %1: %2 is listed twice (also line %3)re")
                                            .arg(line)
                                            .arg(item)
                                            .arg(doc.items.value(item)));
                else
                    doc.items.insert(item, line);
            }
        }
    }
    return doc;
}

} // namespace SettingsScan
