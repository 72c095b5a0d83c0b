// Qt's own dialogs and standard buttons speak Chinese wherever the kit shows them: in the kit's
// programs through Qt's catalog installed at start (KitTranslations::InstallQtChinese), inside OBS,
// whose application keeps its own translations, through the texts the kit gives the dialogs it opens
// (KitTranslations::SpeakChinese). Every visible text of each dialog is read back.
#include "ColorLabel.h"
#include "KitTranslations.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

enum class Context { KitProgram, ObsModule };
enum class Dialog { MessageBoxYesNo, EveryStandardButton, InputDialog, ColorSwatch };

/// The texts a person sees in `dialog`: its title, and its labels', buttons' and group boxes' texts.
QStringList VisibleTexts(QWidget* dialog)
{
    QStringList texts{dialog->windowTitle()};
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisibleTo(dialog))
            texts << label->text();
    }
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(dialog))
            texts << button->text();
    }
    for (QGroupBox* group : dialog->findChildren<QGroupBox*>()) {
        if (group->isVisibleTo(dialog))
            texts << group->title();
    }
    texts.removeAll(QString());
    return texts;
}

/// The texts still in English: Latin letters left once the mnemonics ("(&Y)", "&") and the names
/// that are the same in Chinese (HTML, the product names) are taken out.
QStringList EnglishTexts(const QStringList& texts)
{
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)|&"));
    static const QRegularExpression sameInChinese(QStringLiteral("HTML|Velmar|OBS"));
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    QStringList english;
    for (const QString& text : texts) {
        QString rest = text;
        rest.remove(mnemonic).remove(sameInChinese);
        if (rest.contains(latin))
            english << text;
    }
    return english;
}

/// Qt's catalog in this test's application: installed for a kit program, absent as in OBS.
void EnterContext(Context context)
{
    const QList<QTranslator*> installed = qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(installed); // a translator leaves the application when deleted
    if (context == Context::KitProgram)
        QVERIFY2(KitTranslations::InstallQtChinese(), "Qt's catalog qt_zh_CN is missing (qttranslations5-l10n)");
    // The application's language change reaches the widgets now, not in the middle of a row.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

} // namespace

Q_DECLARE_METATYPE(Context)
Q_DECLARE_METATYPE(Dialog)

class TestKitTranslations : public QObject {
    Q_OBJECT

private slots:
    void dialogsReadChinese_data();
    void dialogsReadChinese();
    void staysChineseWhenTheHostChangesLanguage();
    void installedOncePerApplication();
    void everyStandardButtonHasAText();
};

void TestKitTranslations::dialogsReadChinese_data()
{
    QTest::addColumn<Context>("context");
    QTest::addColumn<Dialog>("dialog");
    QTest::addColumn<bool>("kitTexts"); ///< the kit gives the dialog its texts (SpeakChinese)
    QTest::addColumn<bool>("chinese");

    // In the kit's programs Qt's catalog alone makes Qt's dialogs Chinese (such as the ones Qt
    // WebEngine opens for a page), and the kit's own texts change nothing there.
    QTest::newRow("kit program: message box with Yes and No")
        << Context::KitProgram << Dialog::MessageBoxYesNo << false << true;
    QTest::newRow("kit program: every standard button")
        << Context::KitProgram << Dialog::EveryStandardButton << false << true;
    QTest::newRow("kit program: input dialog") << Context::KitProgram << Dialog::InputDialog << false << true;
    QTest::newRow("kit program: colour swatch's dialog")
        << Context::KitProgram << Dialog::ColorSwatch << true << true;
    QTest::newRow("kit program: message box the kit also gave its texts")
        << Context::KitProgram << Dialog::MessageBoxYesNo << true << true;

    // In OBS only the kit's texts do it: OBS's close question is such a box.
    QTest::newRow("OBS module: message box with Yes and No")
        << Context::ObsModule << Dialog::MessageBoxYesNo << true << true;
    QTest::newRow("OBS module: every standard button")
        << Context::ObsModule << Dialog::EveryStandardButton << true << true;
    QTest::newRow("OBS module: input dialog") << Context::ObsModule << Dialog::InputDialog << true << true;
    QTest::newRow("OBS module: colour swatch's dialog") << Context::ObsModule << Dialog::ColorSwatch << true << true;
    // Without either, Qt's English shows: what the streamer saw in OBS before.
    QTest::newRow("OBS module: a box left alone stays English")
        << Context::ObsModule << Dialog::MessageBoxYesNo << false << false;
}

void TestKitTranslations::dialogsReadChinese()
{
    QFETCH(Context, context);
    QFETCH(Dialog, dialog);
    QFETCH(bool, kitTexts);
    QFETCH(bool, chinese);
    EnterContext(context);
    if (QTest::currentTestFailed())
        return;

    QWidget* shown = nullptr;
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<ColorLabel> swatch;
    switch (dialog) {
    case Dialog::MessageBoxYesNo:
        owner = std::make_unique<QMessageBox>(QMessageBox::Question, QStringLiteral("退出"),
                                              QStringLiteral("正在直播。退出 OBS 会结束这场直播，确定退出吗？"),
                                              QMessageBox::Yes | QMessageBox::No);
        break;
    case Dialog::EveryStandardButton: {
        owner = std::make_unique<QDialog>();
        QDialogButtonBox::StandardButtons all;
        for (uint bit = QDialogButtonBox::FirstButton; bit <= QDialogButtonBox::LastButton; bit <<= 1)
            all |= QDialogButtonBox::StandardButton(bit);
        auto* buttons = new QDialogButtonBox(all, owner.get());
        buttons->resize(1200, 40);
        break;
    }
    case Dialog::InputDialog: {
        auto input = std::make_unique<QInputDialog>();
        input->setWindowTitle(QStringLiteral("投票主题"));
        input->setLabelText(QStringLiteral("请输入投票主题："));
        owner = std::move(input);
        break;
    }
    case Dialog::ColorSwatch:
        // The kit's real swatch: a click opens its dialog, which carries its own texts.
        swatch = std::make_unique<ColorLabel>();
        swatch->resize(40, 20);
        swatch->show();
        QVERIFY(QTest::qWaitForWindowExposed(swatch.get()));
        QTest::mouseClick(swatch.get(), Qt::LeftButton);
        QTRY_VERIFY(swatch->findChild<QColorDialog*>(QStringLiteral("color_dialog")));
        shown = swatch->findChild<QColorDialog*>(QStringLiteral("color_dialog"));
        QVERIFY(shown->isVisible());
        break;
    }
    if (owner) {
        shown = owner.get();
        if (kitTexts)
            KitTranslations::SpeakChinese(shown);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
    }

    const QStringList texts = VisibleTexts(shown);
    QVERIFY2(texts.size() >= 2, qPrintable(texts.join(QLatin1String(" | "))));
    const QStringList english = EnglishTexts(texts);
    if (chinese)
        QVERIFY2(english.isEmpty(), qPrintable(QStringLiteral("still English: ") + english.join(QLatin1String(" | "))));
    else
        QVERIFY2(!english.isEmpty(), qPrintable(texts.join(QLatin1String(" | "))));
    if (auto* colours = qobject_cast<QColorDialog*>(shown))
        colours->reject();
}

void TestKitTranslations::staysChineseWhenTheHostChangesLanguage()
{
    // Inside OBS another plug-in may put a translator into the application at any time; Qt then
    // re-sets the standard buttons' texts in that translator's language.
    EnterContext(Context::ObsModule);
    QMessageBox box(QMessageBox::Question, QStringLiteral("退出"), QStringLiteral("确定退出吗？"),
                    QMessageBox::Yes | QMessageBox::No);
    KitTranslations::SpeakChinese(&box);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* german = new QTranslator(qApp);
    QVERIFY(german->load(QStringLiteral("qtbase_de"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)));
    QVERIFY(QCoreApplication::installTranslator(german));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QTRY_COMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("是"));
    QTRY_COMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("否"));
    delete german;
}

void TestKitTranslations::installedOncePerApplication()
{
    EnterContext(Context::ObsModule);
    QVERIFY(KitTranslations::InstallQtChinese());
    QVERIFY(KitTranslations::InstallQtChinese());
    QCOMPARE(qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

void TestKitTranslations::everyStandardButtonHasAText()
{
    // Each standard button of Qt 5.15 (FirstButton to LastButton), none forgotten by the kit's table.
    for (uint bit = QDialogButtonBox::FirstButton; bit <= QDialogButtonBox::LastButton; bit <<= 1) {
        const QString text = KitTranslations::ButtonText(QDialogButtonBox::StandardButton(bit));
        QVERIFY2(!text.isEmpty() && EnglishTexts({text}).isEmpty(), qPrintable(QString::number(bit, 16)));
    }
    QVERIFY(KitTranslations::ButtonText(QDialogButtonBox::NoButton).isEmpty());
}

QTEST_MAIN(TestKitTranslations)
#include "tst_kittranslations.moc"
