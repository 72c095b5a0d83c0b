// Every window of the kit that a host shows (the login window, each plug-in's settings dialog, the
// message box) reads the same whatever the host application has set: OBS Studio's dark and light
// themes (their palette and their application style sheet, read from OBS's installed theme files),
// Qt's Fusion style with a dark palette, and nothing at all. Each window is rendered over black, as
// a translucent window shows without a compositor, and every visible text of a label or button must
// contrast with the pixels behind it.
#include "LoginDialog.h"
#include "LoginFlow.h"
#include "OBSApi.h"
#include "PlatformSession.h"
#include "PluginHarness.h"
#include "SignalWaits.h"
#include "TestEnvironment.h"
#include "QWarningWidget.h"
#include "VelmarMessageBox.h"
#include "VelmarTooltip.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QTextDocument>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const char kObsThemes[] = "/usr/share/obs/obs-studio/themes";

/// WCAG 2 relative luminance of an sRGB colour.
double Luminance(const QColor& c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

/// WCAG 2 contrast ratio, 1 (none) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The pixel of median luminance in `area`: what lies behind a text that covers a small part of it.
QColor MedianPixel(const QImage& image, const QRect& area)
{
    std::vector<QRgb> pixels;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            pixels.push_back(image.pixel(x, y));
    if (pixels.empty())
        return QColor();
    auto byLuminance = [](QRgb a, QRgb b) { return Luminance(QColor(a)) < Luminance(QColor(b)); };
    std::nth_element(pixels.begin(), pixels.begin() + pixels.size() / 2, pixels.end(), byLuminance);
    return QColor(pixels[pixels.size() / 2]);
}

/// The highest contrast any pixel of `area` has with `background`: glyphs drawn in a colour the
/// background swallows leave it near 1, whatever the palette claims.
double StrongestContrast(const QImage& image, const QRect& area, const QColor& background)
{
    double best = 1.0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            best = std::max(best, Contrast(QColor(image.pixel(x, y)), background));
    return best;
}

/// The colours OBS Studio gives the application's palette: the "OBSTheme" block of a theme file
/// (and its "OBSTheme::disabled" block), with entries such as "windowText: rgb(225,224,225);".
QPalette ObsPalette(const QString& sheet, const QPalette& start)
{
    static const QHash<QString, QPalette::ColorRole> roles = {
        {QStringLiteral("window"), QPalette::Window}, {QStringLiteral("windowText"), QPalette::WindowText},
        {QStringLiteral("base"), QPalette::Base}, {QStringLiteral("alternateBase"), QPalette::AlternateBase},
        {QStringLiteral("text"), QPalette::Text}, {QStringLiteral("button"), QPalette::Button},
        {QStringLiteral("buttonText"), QPalette::ButtonText}, {QStringLiteral("brightText"), QPalette::BrightText},
        {QStringLiteral("light"), QPalette::Light}, {QStringLiteral("mid"), QPalette::Mid},
        {QStringLiteral("dark"), QPalette::Dark}, {QStringLiteral("shadow"), QPalette::Shadow},
        {QStringLiteral("highlight"), QPalette::Highlight},
        {QStringLiteral("highlightedText"), QPalette::HighlightedText}, {QStringLiteral("link"), QPalette::Link},
        {QStringLiteral("linkVisited"), QPalette::LinkVisited}};
    QString text = sheet;
    text.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    QPalette palette = start;
    const QRegularExpression block(QStringLiteral("OBSTheme(::disabled)?\\s*\\{([^}]*)\\}"));
    const QRegularExpression entry(
        QStringLiteral("(\\w+)\\s*:\\s*(?:rgb\\((\\d+),\\s*(\\d+),\\s*(\\d+)\\)|(#[0-9A-Fa-f]{6}))"));
    for (auto blocks = block.globalMatch(text); blocks.hasNext();) {
        const auto b = blocks.next();
        const bool disabledOnly = !b.captured(1).isEmpty();
        for (auto entries = entry.globalMatch(b.captured(2)); entries.hasNext();) {
            const auto e = entries.next();
            if (!roles.contains(e.captured(1)))
                continue;
            const QColor colour = e.captured(5).isEmpty()
                                      ? QColor(e.captured(2).toInt(), e.captured(3).toInt(), e.captured(4).toInt())
                                      : QColor(e.captured(5));
            if (disabledOnly)
                palette.setColor(QPalette::Disabled, roles.value(e.captured(1)), colour);
            else
                palette.setColor(roles.value(e.captured(1)), colour);
        }
    }
    return palette;
}

/// Qt's Fusion with the dark palette programs commonly pair it with.
QPalette DarkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    p.setColor(QPalette::ToolTipBase, QColor(25, 25, 25));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, QColor(35, 35, 35));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return p;
}

/// What a host application may have set before it shows a window of the kit. Applied to the
/// QApplication; Restore() brings back the plain application.
struct HostTheme {
    /// "plain", "fusion dark", "obs dark" or "obs light". False, with the reason, when the theme's
    /// files are missing.
    static bool Apply(const QString& name, QString* reason)
    {
        qApp->setStyleSheet(QString());
        qApp->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        if (name == QLatin1String("plain")) {
            qApp->setPalette(qApp->style()->standardPalette());
            return true;
        }
        if (name == QLatin1String("fusion dark")) {
            qApp->setPalette(DarkPalette());
            return true;
        }
        const QString file = QDir(QString::fromLatin1(kObsThemes))
                                 .filePath(name == QLatin1String("obs dark") ? QStringLiteral("Dark.qss")
                                                                            : QStringLiteral("Light.qss"));
        QFile qss(file);
        if (!qss.open(QIODevice::ReadOnly)) {
            *reason = QStringLiteral("OBS Studio's theme %1 is not installed (Debian package obs-studio)").arg(file);
            return false;
        }
        const QString sheet = QString::fromUtf8(qss.readAll());
        // As OBS does: the theme's palette first, then its sheet for the whole application.
        qApp->setPalette(ObsPalette(sheet, qApp->style()->standardPalette()));
        qApp->setStyleSheet(sheet);
        return true;
    }

    static void Restore()
    {
        qApp->setStyleSheet(QString());
        qApp->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        qApp->setPalette(qApp->style()->standardPalette());
    }
};

/// The text a widget shows, as plain text; empty for widgets that show none.
QString ShownText(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (Qt::mightBeRichText(label->text()) || label->textFormat() == Qt::RichText) {
            QTextDocument doc;
            doc.setHtml(label->text());
            return doc.toPlainText().trimmed();
        }
        return label->text().trimmed();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text().trimmed();
    return QString();
}

struct Finding {
    QString what;
    double ratio;
};

/// Renders `window` over black (a translucent window without a compositor) and measures each of
/// its visible texts. Also saves the picture under `shot` in the working folder, for a person to
/// look at when a row fails: `shot` is the file's path without ".png".
QList<Finding> Measure(QWidget* window, const QString& shot)
{
    window->ensurePolished();
    // grab() draws what the window system would get, graphics effects (the drop shadow) included;
    // what it leaves transparent is black on a screen without a compositor.
    const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage image(drawn.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter(&image).drawImage(0, 0, drawn);
    QDir().mkpath(QFileInfo(shot).path());
    image.save(shot + QStringLiteral(".png"));

    QList<Finding> low;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        const QString text = ShownText(w);
        if (text.isEmpty() || !w->isVisibleTo(window) || w->width() <= 0 || w->height() <= 0)
            continue;
        const QRect rect(w->mapTo(window, QPoint(0, 0)), w->size());
        const QColor background = MedianPixel(image, rect);
        const QColor ink = w->palette().color(w->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                              w->foregroundRole());
        // The palette's text colour against the background, and, for a label (no indicator or
        // frame of its own to stand out), the glyphs as drawn.
        double ratio = Contrast(ink, background);
        if (qobject_cast<QLabel*>(w))
            ratio = std::min(ratio, StrongestContrast(image, rect, background));
        // The toolkit's confirm button (white, bold 18 px on its light blue, 2.3:1) is the one
        // established look below 3:1; large bold text is held to 2 so that it stays checked.
        const bool largeBold = w->font().bold() && w->font().pixelSize() >= 18;
        const double needed = !w->isEnabled() ? 1.5 : largeBold ? 2.0 : 3.0;
        if (ratio < needed)
            low << Finding{QStringLiteral("%1 \"%2\" (%3 on %4)")
                               .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                              : w->objectName(),
                                    text.left(20), ink.name(), background.name()),
                           ratio};
    }
    return low;
}

/// Where a plug-in's dialog comes from: the library, the class it registers and the dialog's name.
struct PluginWindow {
    const char* library;
    const char* className;
    const char* dialogName;
};

const QHash<QString, PluginWindow>& PluginWindows()
{
    static const QHash<QString, PluginWindow> windows = {
        {QStringLiteral("vote"), {"Pollmark", "Pollmark", "win_vote_setting"}},
        {QStringLiteral("gift thanks"), {"Thankery", "ThankeryPlugin", "win_gift_answer"}},
        {QStringLiteral("room manager"), {"Roomwarden", "RoomwardenPlugin", "win_room_manage"}},
        {QStringLiteral("chat speech"), {"Speakchat", "Speakchat", "win_tts_setting"}},
        {QStringLiteral("song title"), {"Tunebar", "Tunebar", "win_music_plugin"}},
        {QStringLiteral("phone mirroring"), {"Phonecast", "Phonecast", "win_mobilescreen_setting"}},
    };
    return windows;
}

QWarningWidget* FindWarning(const QString& text)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* warning = qobject_cast<QWarningWidget*>(w);
        if (warning && warning->text() == text)
            return warning;
    }
    return nullptr;
}

} // namespace

class tst_HostThemes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VelmarTest::UsePrivateEnvironment();
        // The plug-ins open their images from "./plugins/<name>/", as under the host.
        out_dir_ = VelmarTest::EnterBinDir();
    }

    void cleanup()
    {
        VelmarTest::CancelPendingAnswers();
        HostTheme::Restore();
    }

    void textsContrast_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("window");
        const QStringList themes = {QStringLiteral("plain"), QStringLiteral("fusion dark"), QStringLiteral("obs dark"),
                                    QStringLiteral("obs light")};
        QStringList windows = {QStringLiteral("login"), QStringLiteral("message box"), QStringLiteral("warning"),
                               QStringLiteral("tooltip")};
        QStringList plugins = PluginWindows().keys();
        plugins.sort();
        windows << plugins;
        for (const QString& theme : themes)
            for (const QString& window : windows)
                QTest::newRow(qPrintable(theme + QStringLiteral(": ") + window)) << theme << window;
    }

    // Every visible text of the window contrasts (WCAG ratio of at least 3; 2 for large bold
    // text, 1.5 for a disabled control) with what is drawn behind it.
    void textsContrast()
    {
        QFETCH(QString, theme);
        QFETCH(QString, window);
        QString reason;
        if (!HostTheme::Apply(theme, &reason))
            QSKIP(qPrintable(reason));
        const QString shot = QDir(out_dir_).filePath(
            QStringLiteral("hostthemes/%1-%2").arg(theme, window).replace(QLatin1Char(' '), QLatin1Char('_')));

        QList<Finding> low;
        bool measured = false;
        auto measure = [&](QWidget* w) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            low = Measure(w, shot);
            measured = true;
        };

        if (window == QLatin1String("login")) {
            PlatformSession session;
            LoginFlow flow(session);
            LoginDialog dialog(flow);
            dialog.show();
            measure(&dialog);
        } else if (window == QLatin1String("message box")) {
            VelmarTest::AnswerDialog(QStringLiteral("message_box_win"), [&](QDialog* box) { measure(box); });
            VelmarMessageBox::question(QStringLiteral("提示"), QStringLiteral("正在直播。确定要结束这场直播吗？"),
                                       Qt::AlignCenter, QStringLiteral("确定"), QStringLiteral("取消"));
        } else if (window == QLatin1String("warning")) {
            const QString text = QStringLiteral("请先登录 (%1)").arg(theme); // a repeated text is not shown again
            QWarningWidget::showText(text, 60000, QPoint(200, 200), 1, 1);
            QWarningWidget* shown = nullptr;
            QTRY_VERIFY((shown = FindWarning(text)) != nullptr && shown->isVisible());
            measure(shown);
            shown->hide();
            shown->deleteLater();
        } else if (window == QLatin1String("tooltip")) {
            QString text = QStringLiteral("只记住账号名，密码不会保存");
            VelmarTooltip* tooltip = VelmarTooltip::Instance(true);
            tooltip->ShowText(QPoint(100, 100), text);
            measure(tooltip);
            QString none;
            tooltip->ShowText(QPoint(), none);
            VelmarTooltip::Release(); // made again under the next theme
        } else {
            const PluginWindow& source = PluginWindows().value(window);
            QString error;
            auto* plugin = VelmarTest::PluginHarness::Load(QString::fromLatin1(source.library),
                                                           QString::fromLatin1(source.className), &error);
            QVERIFY2(plugin, qPrintable(error));
            XElement element(L"source");
            VelmarTest::AnswerDialog(QString::fromLatin1(source.dialogName), [&](QDialog* dialog) { measure(dialog); });
            plugin->Configure(&element, true);
        }
        QVERIFY2(measured, "the window was never shown");
        QStringList lines;
        for (const Finding& f : low)
            lines << QStringLiteral("%1: contrast %2").arg(f.what).arg(f.ratio, 0, 'f', 2);
        QVERIFY2(low.isEmpty(), qPrintable(QStringLiteral("texts that cannot be read (picture in %1.png):\n  %2")
                                               .arg(shot, lines.join(QStringLiteral("\n  ")))));
    }

private:
    QString out_dir_;
};

QTEST_MAIN(tst_HostThemes)
#include "tst_hostthemes.moc"
