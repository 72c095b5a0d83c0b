#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

/// What the theme tests share: the host themes a window of the kit may be shown under (applied to
/// the QApplication as the host would), a window rendered as the screen shows it, and what in that
/// picture cannot be read or seen.
///
/// Contrast is WCAG 2's ratio, 1 (none) to 21 (black on white), between sRGB colours.
class ThemeCheck {
public:
    /// A text or control that does not stand out: what it is and the ratio measured.
    struct Finding {
        QString what;
        double ratio;
    };

    /// "plain" (Fusion, its own palette), "fusion dark" (Fusion with the dark palette programs
    /// commonly pair it with), "obs dark", "obs yami" (OBS Studio 29's default) and "obs light"
    /// (OBS's theme files, palette and application sheet, loaded as OBS loads them).
    static QStringList ThemeNames();
    /// Applies `name` to the application. False, with the reason, when the theme's files are missing.
    static bool Apply(const QString& name, QString* reason);
    /// Back to the plain application.
    static void Restore();

    /// `window` as the screen shows it: its own drawing (graphics effects included) over black, which
    /// is what a translucent window shows without a compositor. Saved as `shot` + ".png" for a
    /// person to look at when a check fails.
    static QImage Render(QWidget* window, const QString& shot);
    /// Each visible label's and button's text whose contrast with the pixels behind it is below 3
    /// (2 for large bold text, 1.5 for a disabled control).
    static QList<Finding> LowTexts(QWidget* window, const QImage& image);
    /// Each spin box's and combo box's arrows that do not stand out (3:1) from their button, and
    /// each of these fields whose edge does not stand out (3:1) from what surrounds it.
    static QList<Finding> HiddenControls(QWidget* window, const QImage& image);
    /// The findings as lines for a failure message.
    static QString Describe(const QList<Finding>& findings);

    static double Contrast(const QColor& a, const QColor& b);
    /// The pixel of median luminance in `area`: what lies behind a text that covers a small part of it.
    static QColor MedianPixel(const QImage& image, const QRect& area);
    /// The highest contrast any pixel of `area` has with `background`.
    static double StrongestContrast(const QImage& image, const QRect& area, const QColor& background);
};
