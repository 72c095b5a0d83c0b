/*
 * Fills a read-only combo box once, at construction, with the platform's Chinese font names after
 * FilterFontNames, and reports each change of the chosen name as a QFont built from it.
 */
#include "MyFontComboBox.h"

#include "FontEnumerator_p.h"

MyFontComboBox::MyFontComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(false);
    setMaxVisibleItems(5);
    addItems(FilterFontNames(VelmarChineseFontNames()));
    connect(this, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { emit currentFontChanged(QFont(text)); });
}

QStringList MyFontComboBox::FilterFontNames(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names) {
        if (name.isEmpty() || name.contains(QLatin1Char('@')) || name.contains(QStringLiteral("等线")))
            continue;
        // Drops names whose first code is 65 to 122, e.g. "Arial" ('A' is 65); names starting with
        // digits or Chinese characters stay.
        const ushort first = name.at(0).unicode();
        if (first >= 65 && first <= 122)
            continue;
        out.append(name);
    }
    // Sorting first puts duplicates side by side.
    out.sort();
    out.removeDuplicates();
    return out;
}

QFont MyFontComboBox::currentFont() const
{
    return QFont(currentText());
}

void MyFontComboBox::setCurrentFont(const QFont& font)
{
    // On a non-editable box setCurrentText only picks an existing item; a family not in the list
    // leaves the choice as it is.
    if (font.family() != currentText())
        setCurrentText(font.family());
}
