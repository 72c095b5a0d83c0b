#pragma once

#include "velmar_widgets_export.h"

#include <QWidget>

class QLabel;

/// The toolkit's own tooltip window ("tooltip_win"): frameless, transparent outside its
/// "background_widget", shown without taking focus. One instance per process.
class VELMAR_WIDGETS_EXPORT VelmarTooltip : public QWidget
{
    Q_OBJECT
public:
    /// The process-wide instance; with create true it is made on first use, otherwise null until then.
    /// It is deleted by Release() or, at the latest, when the application object is destroyed.
    static VelmarTooltip* Instance(bool create = true);
    static void Release();

    /// An empty text hides the window; otherwise the text is set and a hidden window is moved to pos
    /// (global coordinates) and shown. A visible tooltip only changes its text.
    void ShowText(QPoint pos, const QString& text);

    QString Text() const;

private:
    VelmarTooltip();
    ~VelmarTooltip() override;

    QLabel* m_label = nullptr;
    static VelmarTooltip* m_pInstance;
};
