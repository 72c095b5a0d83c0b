#pragma once

#include "velmar_widgets_export.h"

#include <QComboBox>
#include <QFont>

/// A font chooser listing the installed fonts that cover Simplified Chinese, by their Chinese names.
class VELMAR_WIDGETS_EXPORT MyFontComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit MyFontComboBox(QWidget* parent = nullptr);

    QFont currentFont() const;
    void setCurrentFont(const QFont& font);

    /// The list rules: sorted, unique, without empty names, names containing "@" or "等线", or names
    /// that begin with a character from "A" (65) to "z" (122).
    static QStringList FilterFontNames(const QStringList& names);

signals:
    void currentFontChanged(const QFont& font);
};
