#pragma once

#include <QWidget>

class CanvasView;
class HostApp;
class NetworkCheckDialog;
class QComboBox;
class QListWidget;
class QPushButton;
class SceneItem;

/// The host's window: the canvas, the scene's sources (top first) and the buttons to add,
/// configure, remove and reorder them.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(HostApp& app, QWidget* parent = nullptr);

public slots:
    void HandleAdd();
    void HandleConfigure();
    void HandleRemove();
    void HandleUp();
    void HandleDown();
    /// "网络检测": opens the speed-test window and runs both tests.
    void HandleNetworkCheck();

private:
    void RefreshList(SceneItem* select = nullptr);
    SceneItem* Selected() const;

    HostApp& app_;
    CanvasView* canvas_;
    QListWidget* list_;
    QComboBox* classes_;
    NetworkCheckDialog* networkCheck_ = nullptr;
};
