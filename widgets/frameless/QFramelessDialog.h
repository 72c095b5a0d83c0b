#pragma once

#include "velmar_widgets_export.h"

#include <QDialog>
#include <QRect>
#include <QHash>

/// The base of every dialog of the toolkit: frameless, transparent outside the child named
/// "background_widget", application-modal, movable by dragging, optionally resizable by its edges,
/// optionally shadowed, optionally confined to an area. Finishes with 0 for accept and 1 for reject.
///
/// Drag state lives in dynamic properties of the handled widget ("can_size_variable", "flag_resize",
/// "flag_mouse_press_resize", "flag_mouse_press_move", "point_move_point", "mouse_press_geometry",
/// "is_esc_enable", "fix_type", "fix_area"), so subclasses can give other top-level widgets the same
/// behaviour through the protected overloads and HandleWidgetEventFilter().
class VELMAR_WIDGETS_EXPORT QFramelessDialog : public QDialog
{
    Q_OBJECT
public:
    /// Position constraints for SetFix().
    enum FixType {
        FixFree = 0,      ///< free movement
        FixLeft = 1,      ///< x stays at the area's left edge
        FixTop = 2,       ///< y stays at the area's top edge
        FixLocked = 3,    ///< does not move
        FixInside = 4,    ///< stays inside the area
    };

    explicit QFramelessDialog(QWidget* parent = nullptr);
    ~QFramelessDialog() override;

    /// Edges can be dragged (also switches mouse tracking).
    void SetSizeVariable(bool enable);
    /// Drop shadow: offset (0, 0), black at alpha 107, blur radius 27; false removes any effect.
    void SetShadowEnable(bool enable);
    /// When true, Esc presses reaching the dialog are swallowed instead of rejecting it.
    void SetEscEnable(bool enable);
    /// Sets the position constraint (FixType) and applies it at once.
    void SetFix(int type, QRect area);
    /// The tooltip of w is shown in the library's own tooltip window (VelmarTooltip).
    void AddTooltip(QWidget* w);

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    /// Finishes with result 0.
    void accept() override;
    /// Finishes with result 1.
    void reject() override;

protected:
    void SetSizeVariable(QWidget* w, bool enable);
    void SetEscEnable(QWidget* w, bool enable);
    void SetFix(QWidget* w, int type, QRect area);
    /// Moves w to wanted's top-left, subject to w's "fix_type" / "fix_area".
    void SetFixedPos(QWidget* w, QRect wanted);
    /// Edge test at a global position; stores the edge bits in "flag_resize" (1 left, 2 right,
    /// 4 top, 8 bottom) and sets the matching application override cursor.
    void CheckResizeMouse(QWidget* w, QPoint global_pos);
    /// The rectangle spanned by a and b grown by 8 pixels on every side.
    QRect GetCheckResizeRect(QPoint a, QPoint b);
    /// Drag, resize and Esc handling for w; true when the event was consumed.
    bool HandleWidgetEventFilter(QWidget* w, QEvent* e);

private:
    /// Widgets whose tooltips this dialog shows, with the connection that drops them when destroyed.
    QHash<QWidget*, QMetaObject::Connection> m_tooltipWidgets;
};
