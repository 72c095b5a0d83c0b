#pragma once

#include <QColor>
#include <QString>

class QWidget;

/// The colour a host's window writes a problem in (a show that could not start, a platform file
/// that cannot be read). The hosts' main windows follow the host application's theme, so the red
/// is chosen for the background the text lands on: a dark red on light themes, a light red on dark
/// ones, each at least 4:1 against the window colours of OBS Studio's themes, Qt's Fusion and a
/// plain desktop.
class ProblemInk {
public:
    /// The red for text on `background`.
    static QColor On(const QColor& background);
    /// A style sheet for `label` that writes its text in the red for its window colour; it keeps
    /// to the colour, so the label's font and the rest of its look stay the host's.
    static QString StyleFor(const QWidget* label);
};
