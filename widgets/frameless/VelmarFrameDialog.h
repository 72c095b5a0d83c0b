#pragma once

#include "QFramelessDialog.h"
#include "velmar_widgets_export.h"

#include <QSize>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

/// The toolkit's framed dialog: a frameless window of fixed size whose painted body is
/// "background_widget", a title bar ("title_bar") with the caption ("title_label") and the close
/// button ("close_btn") on top, and under it the body ("body_widget") that holds the dialog's own
/// controls in a vertical layout (Body()). The plug-ins' settings dialogs and the hosts' login and
/// captcha windows are built on it.
///
/// The frame sets every colour it paints (white body, dark title bar, white caption and close mark)
/// and every colour the dialog's controls draw on the body (a light palette and type rules for
/// labels, check boxes, fields and buttons), so a dialog reads the same under any application
/// palette, style or style sheet a host has set (OBS Studio's themes, a dark Fusion).
/// QFramelessDialog itself paints nothing (the window is translucent), and a body left unpainted
/// would float over whatever lies behind it.
/// The close button rejects the dialog through the virtual reject() (result 1 unless a subclass
/// decides otherwise), as Esc does.
class VELMAR_WIDGETS_EXPORT VelmarFrameDialog : public QFramelessDialog
{
    Q_OBJECT
public:
    /// Height of the title bar, in pixels; the body fills the rest of the window.
    static constexpr int kTitleBarHeight = 40;

    /// Builds the frame: `title` is the window title and the caption, `size` the fixed window size,
    /// `styleSheet` the dialog's own rules on top of the frame's. The sheet is set once, here: Qt
    /// does not re-read a changed sheet for children polished before the dialog itself is.
    VelmarFrameDialog(const QString& title, const QSize& size, QWidget* parent = nullptr,
                      const QString& styleSheet = QString());
    ~VelmarFrameDialog() override;

protected:
    QWidget* Background() const { return background_; }
    /// The area under the title bar, parent of the dialog's controls.
    QWidget* BodyWidget() const { return body_; }
    /// The body's vertical layout; the dialog adds its rows to it.
    QVBoxLayout* Body() const { return body_layout_; }
    QLabel* TitleLabel() const { return caption_; }
    QPushButton* CloseButton() const { return close_btn_; }

private:
    QWidget* background_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* body_layout_ = nullptr;
    QLabel* caption_ = nullptr;
    QPushButton* close_btn_ = nullptr;
};
