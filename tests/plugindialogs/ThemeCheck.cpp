/*
 * Checks that dialogs stay readable under several themes. Apply switches the application to Fusion
 * with a palette: the style's standard one, a dark one, or one read from an installed OBS Studio
 * theme file plus that file as the style sheet. Render grabs a window onto black and saves it as a
 * PNG. LowTexts and HiddenControls then measure WCAG contrast on that image and report text, spin
 * box and combo box arrows, and field edges that fall below a threshold; Describe formats the
 * findings. The checks map widget positions onto the image Render returned, so both must come from
 * the same window under the same theme.
 */
#include "ThemeCheck.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The folder Apply reads Dark.qss, Yami.qss and Light.qss from.
const char kObsThemes[] = "/usr/share/obs/obs-studio/themes";

/// WCAG 2 relative luminance of an sRGB colour.
double Luminance(const QColor& c)
{
    // Linearises one 0..255 component: e.g. 128 gives s ≈ 0.502, above 0.03928, so ((0.502 +
    // 0.055) / 1.055)^2.4 ≈ 0.216.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so white gives 1.0 and black 0.0.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

/// The colours OBS Studio gives the application's palette: the "OBSTheme" block of a theme file
/// (and its "OBSTheme::disabled" block), with entries such as "windowText: rgb(225,224,225);".
QPalette ObsPalette(const QString& sheet, const QPalette& start)
{
    // Only these keys are applied; any other name in an OBSTheme block is skipped by the contains
    // check below.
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
    // Comments are stripped first, non-greedily across lines, so a commented-out entry or a brace
    // inside a comment cannot open or close a block.
    text.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    QPalette palette = start;
    // Group 1 is non-empty only for the ::disabled block; group 2 is the body up to the first
    // closing brace.
    const QRegularExpression block(QStringLiteral("OBSTheme(::disabled)?\\s*\\{([^}]*)\\}"));
    // Matches rgb(r,g,b) in decimals (groups 2 to 4) or a six-digit hex colour (group 5); any
    // other colour form does not match and the entry is ignored.
    const QRegularExpression entry(
        QStringLiteral("(\\w+)\\s*:\\s*(?:rgb\\((\\d+),\\s*(\\d+),\\s*(\\d+)\\)|(#[0-9A-Fa-f]{6}))"));
    for (auto blocks = block.globalMatch(text); blocks.hasNext();) {
        const auto b = blocks.next();
        const bool disabledOnly = !b.captured(1).isEmpty();
        for (auto entries = entry.globalMatch(b.captured(2)); entries.hasNext();) {
            const auto e = entries.next();
            if (!roles.contains(e.captured(1)))
                continue;
            // e.g. "windowText: rgb(225,224,225);" yields QColor(225, 224, 225), while "#1E2430"
            // goes through QColor's name parser.
            const QColor colour = e.captured(5).isEmpty()
                                      ? QColor(e.captured(2).toInt(), e.captured(3).toInt(), e.captured(4).toInt())
                                      : QColor(e.captured(5));
            // setColor without a group sets every group, so the order of the blocks in the file
            // decides which colour the Disabled group ends with.
            if (disabledOnly)
                palette.setColor(QPalette::Disabled, roles.value(e.captured(1)), colour);
            else
                palette.setColor(roles.value(e.captured(1)), colour);
        }
    }
    // Roles the file does not name keep their colours from start.
    return palette;
}

/// Qt's Fusion with the dark palette programs commonly pair it with.
QPalette DarkPalette()
{
    // Roles not set here keep the default palette's colours.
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
    // The disabled grey 127 on the 53 window gives about 3.1:1, well above the 1.5 LowTexts asks
    // of disabled widgets.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return p;
}

/// The text a widget shows, as plain text; empty for widgets that show none.
QString ShownText(QWidget* w)
{
    // Rich text is converted through QTextDocument so that tags and entities are not counted as
    // shown text; mightBeRichText also catches AutoText labels that Qt renders as HTML.
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (Qt::mightBeRichText(label->text()) || label->textFormat() == Qt::RichText) {
            QTextDocument doc;
            doc.setHtml(label->text());
            return doc.toPlainText().trimmed();
        }
        return label->text().trimmed();
    }
    // Other widgets return empty, which makes LowTexts skip them.
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text().trimmed();
    return QString();
}

QString NameOf(const QWidget* w)
{
    // Falls back to the class name so that a finding still says what kind of widget it is.
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

} // namespace

QStringList ThemeCheck::ThemeNames()
{
    // The names Apply accepts; the last three need the theme files installed.
    return {QStringLiteral("plain"), QStringLiteral("fusion dark"), QStringLiteral("obs dark"),
            QStringLiteral("obs yami"), QStringLiteral("obs light")};
}

bool ThemeCheck::Apply(const QString& name, QString* reason)
{
    // The previous sheet and style are cleared first so that an earlier theme does not carry over
    // into the next one.
    qApp->setStyleSheet(QString());
    qApp->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Uses the new style's standard palette, undoing any palette set earlier.
    if (name == QLatin1String("plain")) {
        qApp->setPalette(qApp->style()->standardPalette());
        return true;
    }
    if (name == QLatin1String("fusion dark")) {
        qApp->setPalette(DarkPalette());
        return true;
    }
    static const QHash<QString, QString> files = {{QStringLiteral("obs dark"), QStringLiteral("Dark.qss")},
                                                  {QStringLiteral("obs yami"), QStringLiteral("Yami.qss")},
                                                  {QStringLiteral("obs light"), QStringLiteral("Light.qss")}};
    const QString file = QDir(QString::fromLatin1(kObsThemes)).filePath(files.value(name));
    QFile qss(file);
    // An unknown name gives an empty file name and is reported here before anything is read;
    // reason is written only on this path and must then point to a string.
    if (!files.contains(name) || !qss.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("OBS Studio's theme %1 is not installed (Debian package obs-studio)").arg(file);
        return false;
    }
    // As OBS does: the theme's palette first, then the sheet named by its file, so that the images
    // it names by relative paths (its arrows, check marks) load from the theme's folder.
    qApp->setPalette(ObsPalette(QString::fromUtf8(qss.readAll()), qApp->style()->standardPalette()));
    qApp->setStyleSheet(QStringLiteral("file:///") + file);
    return true;
}

void ThemeCheck::Restore()
{
    qApp->setStyleSheet(QString());
    qApp->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The same state as Apply("plain").
    qApp->setPalette(qApp->style()->standardPalette());
}

QImage ThemeCheck::Render(QWidget* window, const QString& shot)
{
    // Polishing first applies the current sheet and palette, so the grab shows the theme just set.
    window->ensurePolished();
    // grab() draws what the window system would get, graphics effects (the drop shadow) included;
    // what it leaves transparent is black on a screen without a compositor.
    const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Compositing onto an opaque black RGB32 image gives every pixel a definite colour, so the
    // median and contrast measures never have to deal with alpha.
    QImage image(drawn.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter(&image).drawImage(0, 0, drawn);
    // Creates the shot's folder; ".png" is appended, so shot is given without an extension.
    QDir().mkpath(QFileInfo(shot).path());
    image.save(shot + QStringLiteral(".png"));
    return image;
}

QList<ThemeCheck::Finding> ThemeCheck::LowTexts(QWidget* window, const QImage& image)
{
    QList<Finding> low;
    // findChildren searches recursively, so nested widgets are included; isVisibleTo below skips
    // those hidden by an ancestor.
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        const QString text = ShownText(w);
        if (text.isEmpty() || !w->isVisibleTo(window) || w->width() <= 0 || w->height() <= 0)
            continue;
        // The rectangle is in window coordinates, the same space as the image grabbed from that
        // window.
        const QRect rect(w->mapTo(window, QPoint(0, 0)), w->size());
        // The median of the widget's whole area stands for its background, since glyphs usually
        // cover less than half of it.
        const QColor background = MedianPixel(image, rect);
        // Disabled widgets take the Disabled group's colour, matching what the style paints for
        // them.
        const QColor ink = w->palette().color(w->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                              w->foregroundRole());
        // The palette's text colour against the background, and, for a label (no indicator or
        // frame of its own to stand out), the glyphs as drawn.
        double ratio = Contrast(ink, background);
        // The weaker of the two counts: e.g. a palette colour at 12:1 whose glyphs are drawn in a
        // sheet colour reaching only 2.5:1 is scored 2.5.
        if (qobject_cast<QLabel*>(w))
            ratio = std::min(ratio, StrongestContrast(image, rect, background));
        // The toolkit's confirm button (white, bold 18 px on its light blue, 2.3:1) is the one
        // established look below 3:1; large bold text is held to 2 so that it stays checked.
        const bool largeBold = w->font().bold() && w->font().pixelSize() >= 18;
        // e.g. 2.6 fails for normal enabled text (needs 3.0) but passes on bold 18 px text (needs
        // 2.0). pixelSize is -1 for fonts sized in points, so those never count as large.
        const double needed = !w->isEnabled() ? 1.5 : largeBold ? 2.0 : 3.0;
        if (ratio < needed)
            low << Finding{QStringLiteral("%1 \"%2\" (%3 on %4)")
                               .arg(NameOf(w), text.left(20), ink.name(), background.name()),
                           ratio};
    }
    return low;
}

QList<ThemeCheck::Finding> ThemeCheck::HiddenControls(QWidget* window, const QImage& image)
{
    QList<Finding> hidden;
    // An arrow inside its button: the button's own colour is the median of its area, and the
    // arrow must stand out from it. Two pixels are left off each side, where the field's frame runs.
    auto arrow = [&](QWidget* w, const QRect& local, const QString& which) {
        // An invalid rectangle from the style adds no finding.
        if (!local.isValid())
            return;
        const QRect area(w->mapTo(window, local.topLeft()), local.size());
        const QColor button = MedianPixel(image, area);
        // The button colour is the median of the full area, while the search for the arrow's
        // pixels is inset by two so the frame is not taken for the arrow.
        const double ratio = StrongestContrast(image, area.adjusted(2, 2, -2, -2), button);
        if (ratio < 3.0)
            hidden << Finding{QStringLiteral("%1's %2 arrow (on %3)").arg(NameOf(w), which, button.name()), ratio};
    };
    // The field's edge: the top quarter of the field (where its frame runs, above the text; a
    // theme's margin may set the frame a few pixels in) against the strip just above it, over the
    // middle third.
    auto edge = [&](QWidget* w) {
        const QRect rect(w->mapTo(window, QPoint(0, 0)), w->size());
        // A field within 3 pixels of the window's top has no strip above it to compare with, so it
        // is skipped.
        if (rect.top() < 3)
            return;
        // e.g. a field at (100, 40) sized 90×24: outside is (130, 37) 30×2, rows 37 and 38; the
        // field band is (130, 40) 30×6, since 24 / 4 = 6 exceeds 3.
        const QRect outside(rect.left() + rect.width() / 3, rect.top() - 3, rect.width() / 3, 2);
        const QColor around = MedianPixel(image, outside);
        const double ratio = StrongestContrast(
            image, QRect(outside.left(), rect.top(), outside.width(), std::max(3, rect.height() / 4)), around);
        if (ratio < 3.0)
            hidden << Finding{QStringLiteral("%1's edge (on %2)").arg(NameOf(w), around.name()), ratio};
    };
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // Disabled controls are not checked here, while LowTexts still holds their text to 1.5.
        if (!w->isVisibleTo(window) || !w->isEnabled() || w->width() <= 0 || w->height() <= 0)
            continue;
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            // Skipping a spin box without buttons also skips its edge check.
            if (spin->buttonSymbols() == QAbstractSpinBox::NoButtons)
                continue;
            QStyleOptionSpinBox option;
            option.initFrom(spin);
            option.subControls = QStyle::SC_All;
            option.frame = spin->hasFrame();
            option.buttonSymbols = spin->buttonSymbols();
            // Both steps are given as enabled, whatever the spin box's current value.
            option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
            arrow(spin, spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin),
                  QStringLiteral("up"));
            arrow(spin, spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, spin),
                  QStringLiteral("down"));
            edge(spin);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.subControls = QStyle::SC_All;
            option.editable = combo->isEditable();
            option.frame = combo->hasFrame();
            arrow(combo,
                  combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo),
                  QStringLiteral("drop-down"));
            edge(combo);
        }
    }
    return hidden;
}

QString ThemeCheck::Describe(const QList<Finding>& findings)
{
    QStringList lines;
    for (const Finding& f : findings)
        lines << QStringLiteral("%1: contrast %2").arg(f.what).arg(f.ratio, 0, 'f', 2);
    // The first line gets no indent of its own; the others are indented by two spaces.
    return lines.join(QStringLiteral("\n  "));
}

double ThemeCheck::Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // Ranges from 1 for equal luminance to 21 for black on white (1.05 / 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ThemeCheck::MedianPixel(const QImage& image, const QRect& area)
{
    std::vector<QRgb> pixels;
    // Only the part inside the image counts; an area wholly outside it gives an invalid QColor.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            pixels.push_back(image.pixel(x, y));
    if (pixels.empty())
        return QColor();
    auto byLuminance = [](QRgb a, QRgb b) { return Luminance(QColor(a)) < Luminance(QColor(b)); };
    // A partial sort by luminance; for an even count it takes the upper of the two middle pixels,
    // e.g. index 2 of 4.
    std::nth_element(pixels.begin(), pixels.begin() + pixels.size() / 2, pixels.end(), byLuminance);
    return QColor(pixels[pixels.size() / 2]);
}

double ThemeCheck::StrongestContrast(const QImage& image, const QRect& area, const QColor& background)
{
    // Starting at 1 means an empty or clipped-away area reports 1.0, which fails every threshold
    // used above.
    double best = 1.0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            best = std::max(best, Contrast(QColor(image.pixel(x, y)), background));
    return best;
}
