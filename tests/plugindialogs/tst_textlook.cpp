// The text look that the gift-thanks and music-title overlays store under their prefixes: the exact
// keys and defaults saved scenes hold, written and read back, and the dialog section that edits it.
#include "MyFontComboBox.h"
#include "OBSApi.h"
#include "TextLook.h"
#include "TextLookSection.h"
#include "ThankeryKeys.h"
#include "TunebarKeys.h"

#include <QtTest>
#include <QWidget>

#include <cwchar>

// Registering both enums lets QTest::addColumn carry them as data columns, which the two section
// tests below need.
Q_DECLARE_METATYPE(TextLookSection::ScrollControl)
Q_DECLARE_METATYPE(TextLookSection::UnlistedFont)

namespace {

// Callers pass c_str() of the returned temporary straight into a call; the string lives until the
// end of that full expression, so the pointer must not be kept beyond it.
std::wstring Wide(const QString& text)
{
    return text.toStdWString();
}

// Only the two enums vary between rows; the opacity list is the same two items for every section
// these tests build.
TextLookSection::Options OptionsOf(TextLookSection::ScrollControl scroll, TextLookSection::UnlistedFont unlisted)
{
    TextLookSection::Options options;
    options.scroll = scroll;
    options.unlistedFont = unlisted;
    options.opacityItems = QStringList{QStringLiteral("100"), QStringLiteral("50")};
    return options;
}

/// The keys of one prefix, spelt out as saved scenes hold them, in the order a dialog writes them.
QStringList KeysOf(const char* prefix)
{
    // The suffix order fixes the indices the tests read back: keys[0] is the font size, keys[3]
    // the face and keys[7] the colour, so KeysOf("musictitle_")[7] is "musictitle_color".
    QStringList keys;
    for (const char* suffix : {"fontsize", "scrollSpeed", "textOpacity", "font", "bold", "italic", "vertical", "color"})
        keys << QLatin1String(prefix) + QLatin1String(suffix);
    return keys;
}

} // namespace

class tst_TextLook : public QObject {
    Q_OBJECT

private slots:
    void pluginKeyConstants_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        // fromWCharArray with no length reads up to the first null, so each constant is compared
        // with its expected UTF-8 text exactly as a reader of saved scenes would see it.
        auto row = [](const char* name, const wchar_t* key, const char* stored) {
            QTest::newRow(name) << QString::fromWCharArray(key) << QString::fromUtf8(stored);
        };
        row("thankery prefix", ThankeryKeys::kPrefix, "thankery_");
        row("thankery width", ThankeryKeys::kBaseSizeCX, "thankery_baseSizeCX");
        row("thankery height", ThankeryKeys::kBaseSizeCY, "thankery_baseSizeCY");
        row("tunebar prefix", TunebarKeys::kPrefix, "musictitle_");
        row("tunebar width", TunebarKeys::kBaseSizeCX, "musictitle_baseSizeCX");
        row("tunebar height", TunebarKeys::kBaseSizeCY, "musictitle_baseSizeCY");
        row("thankery item width", ThankeryKeys::kCX, "cx");
        row("tunebar item height", TunebarKeys::kCY, "cy");
    }

    // The joined constants are the strings saved scenes hold, ending where the string ends.
    void pluginKeyConstants()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QCOMPARE(key, stored);
        // The key goes back to wide characters, and wcslen counts up to the first null, so this
        // length check is made on the wchar_t side against the expected text's size.
        QCOMPARE(int(std::wcslen(Wide(key).c_str())), stored.size());
    }

    void writesTheStoredKeys_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("thankery") << QStringLiteral("thankery_") << KeysOf("thankery_");
        QTest::newRow("tunebar") << QStringLiteral("musictitle_") << KeysOf("musictitle_");
    }

    void writesTheStoredKeys()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, keys);
        // Every field is set away from its default (font size 48 against 36, speed 20 against 0),
        // so reading each key back proves that Write stored it and that no default answered.
        TextLook look;
        look.fontSize = 48;
        look.scrollSpeed = 20;
        look.textOpacity = 80;
        look.font = QStringLiteral("宋体");
        look.bold = true;
        look.italic = false;
        look.vertical = true;
        look.color = 0xFF12B7F5;
        XElement data(L"data");
        look.Write(&data, Wide(prefix).c_str());
        // One item per key of KeysOf; any extra or misnamed key would change this count or make
        // one of the reads below fall back.
        QCOMPARE(data.NumItems(), 8u);
        // A fallback of -1 lies outside every value written, so a missing key fails the comparison
        // rather than matching by chance.
        QCOMPARE(data.GetInt(Wide(keys[0]).c_str(), -1), 48);
        QCOMPARE(data.GetInt(Wide(keys[1]).c_str(), -1), 20);
        QCOMPARE(data.GetInt(Wide(keys[2]).c_str(), -1), 80);
        QCOMPARE(data.GetQString(Wide(keys[3]).c_str()), QStringLiteral("宋体"));
        // The flags are stored as integers: bold 1, italic 0, vertical 1.
        QCOMPARE(data.GetInt(Wide(keys[4]).c_str(), -1), 1);
        QCOMPARE(data.GetInt(Wide(keys[5]).c_str(), -1), 0);
        QCOMPARE(data.GetInt(Wide(keys[6]).c_str(), -1), 1);
        // The colour is read as hex and cast to quint32 so that the alpha byte 0xFF compares as an
        // unsigned value.
        QCOMPARE(quint32(data.GetHex(Wide(keys[7]).c_str(), 0)), 0xFF12B7F5u);
    }

    void readsUnderItsPrefixOnly_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<int>("fontSize");
        QTest::newRow("thankery reads its own")
            << QStringLiteral("thankery_") << QStringLiteral("thankery_fontsize") << 20;
        QTest::newRow("tunebar reads its own")
            << QStringLiteral("musictitle_") << QStringLiteral("musictitle_fontsize") << 20;
        // Only keys under the reader's own prefix count: a font size stored under the other
        // plug-in's prefix, or under no prefix, leaves Read at the default of 36.
        QTest::newRow("tunebar ignores thankery's")
            << QStringLiteral("musictitle_") << QStringLiteral("thankery_fontsize") << 36;
        QTest::newRow("no prefix is no key") << QStringLiteral("thankery_") << QStringLiteral("fontsize") << 36;
    }

    void readsUnderItsPrefixOnly()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, storedKey);
        QFETCH(int, fontSize);
        XElement data(L"data");
        data.SetInt(Wide(storedKey).c_str(), 20);
        // Read is static and builds a look from the keys under the prefix, so the stored 20 is
        // seen only when the key matches the prefix.
        QCOMPARE(TextLook::Read(&data, Wide(prefix).c_str()).fontSize, fontSize);
    }

    void sectionWritesTheOldDefaults_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<TextLookSection::ScrollControl>("scroll");
        QTest::addColumn<TextLookSection::UnlistedFont>("unlisted");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("thankery: radio buttons, listed faces")
            << QStringLiteral("thankery_") << TextLookSection::ScrollControl::kRadios
            << TextLookSection::UnlistedFont::kGiveWay << KeysOf("thankery_");
        QTest::newRow("tunebar: combo box, the saved face kept")
            << QStringLiteral("musictitle_") << TextLookSection::ScrollControl::kCombo
            << TextLookSection::UnlistedFont::kKeep << KeysOf("musictitle_");
    }

    // A new source's dialog shows the defaults and, confirmed untouched, stores exactly what the
    // dialogs always stored: 36, still, opaque, plain, horizontal, yellow as QColor::rgb() gives it
    // (alpha included), and 微软雅黑 — kept even where this machine does not list it, or, for the
    // chooser that offers listed faces only, 微软雅黑 where it is listed and else the first face.
    void sectionWritesTheOldDefaults()
    {
        QFETCH(QString, prefix);
        QFETCH(TextLookSection::ScrollControl, scroll);
        QFETCH(TextLookSection::UnlistedFont, unlisted);
        QFETCH(QStringList, keys);
        QWidget parent;
        TextLookSection section(&parent, OptionsOf(scroll, unlisted));
        XElement data(L"data");
        // Reading empty data gives the defaults; passing them through SetLook and Look before
        // Write stores what a new source's dialog stores when it is confirmed untouched.
        section.SetLook(TextLook::Read(&data, Wide(prefix).c_str()));
        section.Look().Write(&data, Wide(prefix).c_str());
        QCOMPARE(data.NumItems(), 8u);
        QCOMPARE(data.GetInt(Wide(keys[0]).c_str(), -1), 36);
        QCOMPARE(data.GetInt(Wide(keys[1]).c_str(), -1), 0);
        QCOMPARE(data.GetInt(Wide(keys[2]).c_str(), -1), 100);
        // A fresh font chooser shows which faces this machine lists, so the expected face can be
        // worked out per machine.
        const MyFontComboBox listed;
        // Under kKeep the face is always 微软雅黑. Under kGiveWay it stays only if the chooser lists
        // it; otherwise it becomes the chooser's first item, for example on a machine without that
        // face.
        const bool keeps =
            unlisted == TextLookSection::UnlistedFont::kKeep || listed.findText(QStringLiteral("微软雅黑")) >= 0;
        QCOMPARE(data.GetQString(Wide(keys[3]).c_str()), keeps ? QStringLiteral("微软雅黑") : listed.itemText(0));
        QCOMPARE(data.GetInt(Wide(keys[4]).c_str(), -1), 0);
        QCOMPARE(data.GetInt(Wide(keys[5]).c_str(), -1), 0);
        QCOMPARE(data.GetInt(Wide(keys[6]).c_str(), -1), 0);
        QCOMPARE(quint32(data.GetHex(Wide(keys[7]).c_str(), 0)), 0xFFDEDE00u);
    }

    void sectionShowsAndSavesALook_data()
    {
        QTest::addColumn<TextLookSection::ScrollControl>("scroll");
        QTest::addColumn<TextLookSection::UnlistedFont>("unlisted");
        QTest::newRow("radio buttons, an unlisted face gives way")
            << TextLookSection::ScrollControl::kRadios << TextLookSection::UnlistedFont::kGiveWay;
        QTest::newRow("combo box, an unlisted face kept")
            << TextLookSection::ScrollControl::kCombo << TextLookSection::UnlistedFont::kKeep;
    }

    // A saved look comes back unchanged through the controls; a face the chooser does not list is
    // kept, or gives way to the first listed face, as the dialog asked.
    void sectionShowsAndSavesALook()
    {
        QFETCH(TextLookSection::ScrollControl, scroll);
        QFETCH(TextLookSection::UnlistedFont, unlisted);
        QWidget parent;
        TextLookSection section(&parent, OptionsOf(scroll, unlisted));
        TextLook look;
        look.fontSize = 64;
        look.scrollSpeed = 30;
        look.textOpacity = 35;
        // No installed font has this name, so the unlisted-face path runs on every machine.
        look.font = QStringLiteral("Velmar No Such Face");
        look.italic = true;
        look.color = 0xFF204060;
        section.SetLook(look);
        const TextLook shown = section.Look();
        const MyFontComboBox listed;
        // kKeep returns the given name unchanged; kGiveWay returns the chooser's first listed
        // face.
        QCOMPARE(shown.font, unlisted == TextLookSection::UnlistedFont::kKeep ? look.font : listed.itemText(0));
        QCOMPARE(shown.fontSize, 64);
        QCOMPARE(shown.scrollSpeed, 30);
        QCOMPARE(shown.textOpacity, 35);
        // Bold and vertical were never set on the look, so their false defaults must survive the
        // trip through the controls.
        QVERIFY(shown.italic && !shown.bold && !shown.vertical);
        QCOMPARE(quint32(shown.color), 0xFF204060u);
    }
};

// QTEST_MAIN sets up the application object that the widgets built by these tests require.
QTEST_MAIN(tst_TextLook)
#include "tst_textlook.moc"
