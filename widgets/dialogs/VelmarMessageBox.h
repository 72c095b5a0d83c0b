#pragma once

#include "velmar_widgets_export.h"

#include "QFramelessDialog.h"

class QLabel;
class QPushButton;

/// The toolkit's modal message box ("message_box_win"). Used only through the two static functions,
/// which return 0 when "ok_btn" was pressed and 1 for "cancel_btn", "close_btn", Esc or a window close.
///
/// Tests answer it like any modal dialog: QApplication::activeModalWidget() is the box while it runs
/// (object name "message_box_win"); click its "ok_btn", "cancel_btn" or "close_btn" child.
class VELMAR_WIDGETS_EXPORT VelmarMessageBox : public QFramelessDialog
{
    Q_OBJECT
public:
    static int information(const QString& title, const QString& text, const Qt::Alignment& align,
                           const QString& ok_text);
    static int question(const QString& title, const QString& text, const Qt::Alignment& align,
                        const QString& ok_text, const QString& cancel_text);

private slots:
    void accepted();
    void rejected();

private:
    explicit VelmarMessageBox(QWidget* parent = nullptr);
    ~VelmarMessageBox() override;
    int run(const QString& title, const QString& text, const Qt::Alignment& align);

    QLabel* m_titleLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    QPushButton* m_closeBtn = nullptr;
    QPushButton* m_okBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};
