#include "KitTranslations.h"

#include "VelmarWidgetsLog_p.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

namespace {

// Qt's catalog for Simplified Chinese: "qt_zh_CN.qm" names qtbase_zh_CN and the other modules'
// catalogs as its dependencies, which QTranslator loads with it.
const QString kCatalog = QStringLiteral("qt_zh_CN");
const char kInstalledName[] = "velmar_qt_zh_CN";
const char kKeeperName[] = "velmar_button_text_keeper";

QString CatalogFolder()
{
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
}

/// Loads the catalog into `translator`; logs the first failure of the process only (a missing
/// package is one fault, however many windows ask).
bool LoadCatalog(QTranslator* translator, const char* where)
{
    if (translator->load(kCatalog, CatalogFolder()))
        return true;
    static bool logged = false;
    if (!logged) {
        logged = true;
        qCWarning(lcVelmarWidgets, "%s: Qt's Chinese translations %s are missing in %s (Debian package "
                                   "qttranslations5-l10n); Qt's own texts stay English",
                  where, qPrintable(kCatalog), qPrintable(CatalogFolder()));
    }
    return false;
}

/// The catalog for looking texts up without installing it into the application: loaded on first use
/// and kept for the life of the process (nullptr when it cannot be loaded).
const QTranslator* PrivateCatalog()
{
    static QTranslator* catalog = []() -> QTranslator* {
        auto* translator = new QTranslator;
        if (LoadCatalog(translator, "KitTranslations::SpeakChinese"))
            return translator;
        delete translator;
        return nullptr;
    }();
    return catalog;
}

/// True when `text` has Latin letters, i.e. is still Qt's English source text.
bool HasLatinLetters(const QString& text)
{
    for (const QChar c : text) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return true;
    }
    return false;
}

/// The translation of `text` under the first of `contexts` whose catalog has it; empty when none.
QString Lookup(const QTranslator* catalog, const QList<QByteArray>& contexts, const QString& text)
{
    if (!catalog || text.isEmpty() || !HasLatinLetters(text))
        return QString();
    const QByteArray source = text.toUtf8();
    for (const QByteArray& context : contexts) {
        const QString translated = catalog->translate(context.constData(), source.constData());
        if (!translated.isEmpty())
            return translated;
    }
    return QString();
}

/// Gives the standard buttons of `box` the kit's texts; returns those buttons.
QList<QAbstractButton*> RetextStandardButtons(QDialogButtonBox* box);

/// Keeps a button box's standard buttons Chinese: another translator put into the host's application
/// (OBS's plug-ins may do so at any time) makes Qt re-set their texts on the language change, after
/// which this puts the kit's back, from the event loop.
class ButtonTextKeeper : public QObject {
public:
    explicit ButtonTextKeeper(QDialogButtonBox* box)
        : QObject(box)
        , box_(box)
    {
        setObjectName(QLatin1String(kKeeperName));
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == box_ && event->type() == QEvent::LanguageChange)
            QMetaObject::invokeMethod(this, [this]() { RetextStandardButtons(box_); }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    QDialogButtonBox* box_;
};

QList<QAbstractButton*> RetextStandardButtons(QDialogButtonBox* box)
{
    QList<QAbstractButton*> standard;
    for (QAbstractButton* button : box->buttons()) {
        const QDialogButtonBox::StandardButton which = box->standardButton(button);
        if (which == QDialogButtonBox::NoButton)
            continue;
        button->setText(KitTranslations::ButtonText(which));
        standard.append(button);
    }
    return standard;
}

} // namespace

namespace KitTranslations {

bool InstallQtChinese()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (app->findChild<QTranslator*>(QLatin1String(kInstalledName), Qt::FindDirectChildrenOnly))
        return true;
    auto* translator = new QTranslator(app);
    translator->setObjectName(QLatin1String(kInstalledName));
    if (!LoadCatalog(translator, "KitTranslations::InstallQtChinese")) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

QString ButtonText(QDialogButtonBox::StandardButton button)
{
    switch (button) {
    case QDialogButtonBox::Ok: return QStringLiteral("确定");
    case QDialogButtonBox::Save: return QStringLiteral("保存");
    case QDialogButtonBox::SaveAll: return QStringLiteral("全部保存");
    case QDialogButtonBox::Open: return QStringLiteral("打开");
    case QDialogButtonBox::Yes: return QStringLiteral("是");
    case QDialogButtonBox::YesToAll: return QStringLiteral("全部是");
    case QDialogButtonBox::No: return QStringLiteral("否");
    case QDialogButtonBox::NoToAll: return QStringLiteral("全部否");
    case QDialogButtonBox::Abort: return QStringLiteral("中止");
    case QDialogButtonBox::Retry: return QStringLiteral("重试");
    case QDialogButtonBox::Ignore: return QStringLiteral("忽略");
    case QDialogButtonBox::Close: return QStringLiteral("关闭");
    case QDialogButtonBox::Cancel: return QStringLiteral("取消");
    case QDialogButtonBox::Discard: return QStringLiteral("放弃");
    case QDialogButtonBox::Help: return QStringLiteral("帮助");
    case QDialogButtonBox::Apply: return QStringLiteral("应用");
    case QDialogButtonBox::Reset: return QStringLiteral("重置");
    case QDialogButtonBox::RestoreDefaults: return QStringLiteral("恢复默认");
    case QDialogButtonBox::NoButton: break;
    }
    return QString();
}

void SpeakChinese(QWidget* dialog)
{
    if (!dialog)
        return;
    // Standard buttons: the kit's own texts, which need no catalog. An input dialog makes its
    // buttons only when shown, but keeps the texts asked for.
    if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
        input->setOkButtonText(ButtonText(QDialogButtonBox::Ok));
        input->setCancelButtonText(ButtonText(QDialogButtonBox::Cancel));
    }
    QList<QDialogButtonBox*> boxes = dialog->findChildren<QDialogButtonBox*>();
    if (auto* self = qobject_cast<QDialogButtonBox*>(dialog))
        boxes.prepend(self);
    QList<QAbstractButton*> standard;
    for (QDialogButtonBox* box : boxes) {
        standard += RetextStandardButtons(box);
        if (!box->findChild<QObject*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly))
            new ButtonTextKeeper(box);
    }

    // Everything else Qt wrote into the dialog, looked up under the dialog's own classes (a
    // QColorDialog's labels are QColorDialog's texts, a message box's "Show Details..." is
    // QMessageBox's) and then under the common widgets'.
    const QTranslator* catalog = PrivateCatalog();
    if (!catalog)
        return;
    QList<QByteArray> contexts;
    for (const QMetaObject* meta = dialog->metaObject(); meta; meta = meta->superClass())
        contexts.append(QByteArray(meta->className()));
    contexts << QByteArrayLiteral("QPlatformTheme") << QByteArrayLiteral("QDialogButtonBox");

    auto retext = [&](const QString& text, auto set) {
        const QString translated = Lookup(catalog, contexts, text);
        if (!translated.isEmpty())
            set(translated);
    };
    retext(dialog->windowTitle(), [dialog](const QString& t) { dialog->setWindowTitle(t); });
    for (QLabel* label : dialog->findChildren<QLabel*>())
        retext(label->text(), [label](const QString& t) { label->setText(t); });
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (!standard.contains(button))
            retext(button->text(), [button](const QString& t) { button->setText(t); });
    }
    for (QGroupBox* group : dialog->findChildren<QGroupBox*>())
        retext(group->title(), [group](const QString& t) { group->setTitle(t); });
}

} // namespace KitTranslations
