// docs/settings.md against the code: every scene key, settings-file key and environment variable the
// code declares must have its row, and every row must still name something the code declares.
// SettingsScan.h says which declarations count.

#include "SettingsScan.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

/// Headers that declare key suffixes shared by several plug-ins (each plug-in declaring a
/// `k...Prefix` reads prefix + suffix); by file name, found wherever they are.
const QStringList kSuffixSetFiles = {QStringLiteral("TextLookKeys.h")};

// The document's path is built from the source tree that VelmarTest::SourceDir() reports, and each
// test reads the file again rather than sharing one copy.
QString Document()
{
    return VelmarTest::SourceDir() + QStringLiteral("/docs/settings.md");
}

QString ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty string, so callers must treat empty text as a
    // failure to read.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// Fails with every fault on a line of its own (a failure message alone would be cut short). Call it
/// last: QFAIL ends only this helper.
void ReportFaults(const QStringList& faults)
{
    for (const QString& fault : faults)
        qWarning().noquote() << fault;
    // The test fails only when there is at least one fault, and the message gives the count and
    // repeats the first fault, since each fault was already printed as a warning above.
    if (!faults.isEmpty())
        QFAIL(qPrintable(QStringLiteral("%1 fault(s), each in a warning above; the first: %2")
                             .arg(faults.size())
                             .arg(faults.first())));
}

bool WriteFile(const QString& path, const QByteArray& text)
{
    // The parent folders are created first, so fixtures can sit at nested paths such as
    // plugins/foo/FooKeys.h; if mkpath fails, the open below fails too.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as failure, and the QFile destructor closes the file.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

// The first slots check the scan's rules on small inline texts, and the last three hold the real
// document against the real source tree.
class TestSettingsDoc : public QObject {
    Q_OBJECT
private slots:
    // --- the rules of the scan, on small fixtures ---

    void keysHeader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("prefixes");
        // clang-format off
        QTest::newRow("a key") << "constexpr const wchar_t* kTitle = L\"vote_title\"; ///< text"
                               << QStringList{"vote_title"} << QStringList{};
        // The initializer runs over a line break, and both elements are expected in order.
        QTest::newRow("an array of keys over two lines")
            << "constexpr const wchar_t* kStandFor[2] = {L\"vote_stand_for_1\",\n    L\"vote_stand_for_2\"};"
            << QStringList{"vote_stand_for_1", "vote_stand_for_2"} << QStringList{};
        // A constant named k...Prefix goes to prefixes, not keys, even though its value is a plain
        // name.
        QTest::newRow("a prefix") << "constexpr const wchar_t* kPrefix = L\"thankery_\";"
                                  << QStringList{} << QStringList{"thankery_"};
        QTest::newRow("names and defaults are not keys")
            << "constexpr const wchar_t* kClassName = L\"Phonecast\";\n"
               "constexpr const wchar_t* kDefaultFont = L\"Arial\";\n"
               "constexpr const wchar_t* kDescription = L\"Shows\";"
            << QStringList{} << QStringList{};
        // A '/', '.', '#' or non-ASCII letter makes a value something other than a plain name, so
        // it is not a key.
        QTest::newRow("paths and texts are not keys")
            << "constexpr const wchar_t* kBackImage = L\"./plugins/Pollmark/vote_back.png\";\n"
               "constexpr const wchar_t* kIdleText = L\"送礼物上电视哟~~\";\n"
               "constexpr const wchar_t* kCount = L\"#数量#\";"
            << QStringList{} << QStringList{};
        // Only wide strings count, so the char* path and the int are skipped, while the short name
        // kCX still yields the key "cx".
        QTest::newRow("narrow strings and numbers are not scene keys")
            << "constexpr const char* kHelpPath = \"/help\";\nconstexpr int kBaseSize = 100;\n"
               "constexpr const wchar_t* kCX = L\"cx\";"
            << QStringList{"cx"} << QStringList{};
        // clang-format on
    }
    void keysHeader()
    {
        QFETCH(QString, text);
        const SettingsScan::KeysHeader header = SettingsScan::ReadKeysHeader(text);
        QTEST(header.keys, "keys");
        QTEST(header.prefixes, "prefixes");
    }

    void fileKeys_data()
    {
        QTest::addColumn<QString>("text");
        // Owner and key are flattened into one list so that a single QTEST can compare a list of
        // FileKey.
        QTest::addColumn<QStringList>("found"); // owner and key, in pairs
        // clang-format off
        QTest::newRow("a class's definition")
            << "const char SpeedTestSettings::kWsSecretKey[] = \"speedtest/ws_secret\";"
            << QStringList{"SpeedTestSettings", "speedtest/ws_secret"};
        // ReadFileKeys is always given the stem "PelicastSettings" in fileKeys(), so a constant
        // without Owner:: takes that stem as its owner.
        QTest::newRow("a constant of a namespace belongs to its file")
            << "constexpr char kPortKey[] = \"ServerPort\";" << QStringList{"PelicastSettings", "ServerPort"};
        // A declaration with no "= value" yields nothing.
        QTest::newRow("a declaration without its value") << "static const char kWsSecretKey[];" << QStringList{};
        // The name kApplication does not end in Key, so it is not a settings-file key.
        QTest::newRow("other constants") << "const char ChatSettings::kApplication[] = \"Tool\";" << QStringList{};
        // clang-format on
    }
    void fileKeys()
    {
        QFETCH(QString, text);
        QStringList found;
        for (const SettingsScan::FileKey& key : SettingsScan::ReadFileKeys(text, QStringLiteral("PelicastSettings")))
            found << key.owner << key.key;
        QTEST(found, "found");
    }

    void environment_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QStringList>("unresolved");
        // clang-format off
        QTest::newRow("literals in each reading call")
            << "qgetenv(\"A\"); qEnvironmentVariable(\"B\"); qEnvironmentVariableIsEmpty( \"C\" );\n"
               "qEnvironmentVariableIntValue(\"D\", &ok); std::getenv(\"E\"); ::getenv(\"F\");"
            << QStringList{"A", "B", "C", "D", "E", "F"} << QStringList{};
        QTest::newRow("a constant of the file")
            << "constexpr char kMarker[] = \"SIM_MARKER\";\nconst char* m = std::getenv(kMarker);"
            << QStringList{"SIM_MARKER"} << QStringList{};
        // The class-qualified constant resolves only through the `elsewhere` table, which
        // environment() keys by the bare name kPasswordVariable.
        QTest::newRow("a class constant defined elsewhere")
            << "qEnvironmentVariable(PlatformTarget::kPasswordVariable);" << QStringList{"VELMAR_PASSWORD"}
            << QStringList{};
        // An argument that is neither a literal nor a known k... constant is reported as written,
        // here "name".
        QTest::newRow("a parameter hides the variable") << "qEnvironmentVariable(name);" << QStringList{}
                                                        << QStringList{"name"};
        // qputenv, setenv and qunsetenv write the environment, so none of them may be listed.
        QTest::newRow("writing is not reading") << "qputenv(\"A\", v); setenv(\"B\", \"1\", 1); qunsetenv(\"C\");"
                                                << QStringList{} << QStringList{};
        // clang-format on
    }
    void environment()
    {
        QFETCH(QString, text);
        // This table stands in for the constants of the whole tree.
        const QHash<QString, QString> elsewhere{
            {QStringLiteral("kPasswordVariable"), QStringLiteral("VELMAR_PASSWORD")}};
        // The file's own constants come from the same text, which is how the "a constant of the
        // file" row resolves kMarker.
        const SettingsScan::EnvironmentReads reads =
            SettingsScan::ReadEnvironment(text, SettingsScan::ReadStringConstants(text), elsewhere);
        QTEST(reads.variables, "variables");
        QTEST(reads.unresolved, "unresolved");
    }

    // A plug-in whose look keys are a prefix of its own plus suffixes shared in another header; build
    // trees and test programs are not read.
    void treeWithSharedSuffixes()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // The header name FooKeys.h gives the plug-in "Foo", and its prefix foo_ is joined with
        // each suffix from LookKeys.h, giving foo_fontsize and foo_bold beside its own key
        // foo_own.
        QVERIFY(WriteFile(
            root.filePath("plugins/foo/FooKeys.h"),
            "constexpr const wchar_t* kPrefix = L\"foo_\";\nconstexpr const wchar_t* kOwn = L\"foo_own\";\n"));
        // LookKeys.h is named as a suffix set, so its own constants must not appear as scene keys,
        // and no "scene Look" item is expected.
        QVERIFY(WriteFile(
            root.filePath("plugins/common/LookKeys.h"),
            "constexpr const wchar_t* kFontSize = L\"fontsize\";\nconstexpr const wchar_t* kBold = L\"bold\";\n"));
        // This file lies under a build tree, so bar_k must be absent.
        QVERIFY(WriteFile(root.filePath("build/x/BarKeys.h"), "constexpr const wchar_t* kK = L\"bar_k\";\n"));
        // Test programs are skipped, so FIXTURE must be absent.
        QVERIFY(WriteFile(root.filePath("tests/tst_foo.cpp"), "qgetenv(\"FIXTURE\");\n"));

        const SettingsScan::CodeCatalog catalog = SettingsScan::ScanTree(root.path(), {QStringLiteral("LookKeys.h")});
        // QMap keys come out sorted, so the order is bold, fontsize, own.
        QCOMPARE(catalog.items.keys(),
                 (QStringList{"scene Foo foo_bold", "scene Foo foo_fontsize", "scene Foo foo_own"}));
        QVERIFY(catalog.problems.isEmpty());
    }

    void documentTables()
    {
        const QString markdown = QStringLiteral(
            "# Title\n| not | checked |\n|---|---|\n| `x` | y |\n"
            "<!-- check: scene Foo -->\n\n| key | type |\n|---|---|\n| `foo_a` | int |\n| `foo_b`, `foo_c` | int |\n"
            "text\n<!-- check: file -->\n| key | read by |\n|---|---|\n| `g/k` | `FooSettings` (lib) |\n"
            "<!-- check: present -->\n| variable | where |\n|---|---|\n| `KIT_JOBS` | `kit`, `run-demo` |\n"
            "<!-- check: environment -->\n| variable | read by |\n|---|---|\n| `A` | `B` |\n| none | `B` |\n");
        const SettingsScan::DocCatalog doc = SettingsScan::ReadDocument(markdown);
        // Each environment item takes only the variable column, and the file item takes its owner
        // from the backticked part of "read by", so "(lib)" is dropped.
        QCOMPARE(doc.items.keys(), (QStringList{"environment A", "file FooSettings g/k", "scene Foo foo_a",
                                                "scene Foo foo_b", "scene Foo foo_c"}));
        QCOMPARE(doc.items.value(QStringLiteral("scene Foo foo_a")), 9);
        QCOMPARE(doc.present.size(), 1);
        QCOMPARE(doc.present.first().second, (QStringList{"kit", "run-demo"}));
        QCOMPARE(doc.problems, QStringList{"line 24: no `key` in the row"});
    }

    // --- the document against the sources ---

    void documentMatchesCode_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("scene keys") << "scene";
        QTest::newRow("settings-file keys") << "file";
        QTest::newRow("environment variables the code reads") << "environment";
    }
    void documentMatchesCode()
    {
        QFETCH(QString, kind);
        const QString markdown = ReadFile(Document());
        QVERIFY2(!markdown.isEmpty(), qPrintable(Document() + QStringLiteral(" cannot be read")));
        // The whole tree is scanned again for each data row.
        const SettingsScan::CodeCatalog code = SettingsScan::ScanTree(VelmarTest::SourceDir(), kSuffixSetFiles);
        const SettingsScan::DocCatalog doc = SettingsScan::ReadDocument(markdown);

        QStringList faults;
        // Items are "kind rest" strings, so this prefix keeps each data row to one kind, and a
        // scene run reports no file or environment faults.
        const QString prefix = kind + QLatin1Char(' ');
        // In the code-to-document direction, each fault names the declaring file so that the
        // missing row can be written.
        for (auto it = code.items.cbegin(); it != code.items.cend(); ++it) {
            if (it.key().startsWith(prefix) && !doc.items.contains(it.key()))
                faults << QStringLiteral("%1 (%2) is missing from docs/settings.md").arg(it.key(), it.value());
        }
        // In the document-to-code direction, each fault gives the row's line so that the stale row
        // can be found.
        for (auto it = doc.items.cbegin(); it != doc.items.cend(); ++it) {
            if (it.key().startsWith(prefix) && !code.items.contains(it.key()))
                faults << QStringLiteral("docs/settings.md line %1 lists %2, which the code no longer declares")
                              .arg(it.value())
                              .arg(it.key());
        }
        // ReportFaults is called last because its QFAIL returns only from the helper, not from
        // this test.
        ReportFaults(faults);
    }

    // A row the comparison cannot read, or an environment read the scan cannot name, would hide an
    // entry from the comparison above.
    void documentAndCodeAreReadable()
    {
        const QString markdown = ReadFile(Document());
        QVERIFY2(!markdown.isEmpty(), qPrintable(Document() + QStringLiteral(" cannot be read")));
        // The document's problems come before the scan's problems in a single report.
        ReportFaults(SettingsScan::ReadDocument(markdown).problems
                     + SettingsScan::ScanTree(VelmarTest::SourceDir(), kSuffixSetFiles).problems);
    }

    // Variables used by scripts, the build or libraries, and the platform file's keys, are not in
    // the C++ scan: each "present" row names the files that use its entry, and at least one file of
    // each name must still hold it.
    void namedFilesStillUseTheirEntries()
    {
        const QString root = VelmarTest::SourceDir();
        const SettingsScan::DocCatalog doc = SettingsScan::ReadDocument(ReadFile(Document()));
        // There is no separate read check here, so an unreadable document yields no present rows
        // and the test fails at this line.
        QVERIFY(!doc.present.isEmpty());
        QStringList faults;
        // present and presentLines run in parallel, so index i selects both a row and its line.
        for (int i = 0; i < doc.present.size(); ++i) {
            const QString& variable = doc.present[i].first;
            for (const QString& name : doc.present[i].second) {
                const QStringList paths = SettingsScan::FindByName(root, name);
                // A plain substring match in any one file of that name is enough to count as use.
                const bool used = std::any_of(paths.cbegin(), paths.cend(), [&variable](const QString& path) {
                    return ReadFile(path).contains(variable);
                });
                // A name matching no file and a name whose files no longer hold the entry are
                // reported as different faults, one per name.
                if (paths.isEmpty())
                    faults << QStringLiteral("docs/settings.md line %1: no file named %2")
                                  .arg(doc.presentLines[i])
                                  .arg(name);
                else if (!used)
                    faults << QStringLiteral("docs/settings.md line %1: %2 no longer uses %3")
                                  .arg(doc.presentLines[i])
                                  .arg(name, variable);
            }
        }
        ReportFaults(faults);
    }
};

// Everything here runs without a GUI.
QTEST_GUILESS_MAIN(TestSettingsDoc)
#include "tst_settingsdoc.moc"
