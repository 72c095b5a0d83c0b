#pragma once

#include <QObject>

/// Keeps OBS's main window from closing inside one of the kit's blocking platform waits (a platform
/// call spins a nested event loop; OBS closing from there, on the person's click or on SIGINT,
/// would tear down the windows that loop is still drawing). The close is ignored while a wait is on
/// the stack and asked for again once the outermost wait has returned, a few seconds at most.
class ObsCloseGuard : public QObject {
    Q_OBJECT
public:
    /// Watches `window` (OBS's main window); owned by it.
    explicit ObsCloseGuard(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool close_pending_ = false;
};
