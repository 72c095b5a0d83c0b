#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class HostScene;
class SceneItem;

/// What the demo asks of the room manager, typed into its dialog.
struct RoomwardenSetup {
    QStringList keywords;       ///< joined with ";" in the keyword box
    QString timedLine;          ///< the line posted at every interval
    int intervalSeconds = 30;   ///< one of the dialog's choices: 30, 60, 90, 120 or 150
    QString welcome;            ///< "#观众#" stands for the viewer
};

/// What the room manager's dialog showed when it was confirmed.
struct RoomwardenReading {
    bool confirmed = false;
    int blockRows = 0;          ///< rows of the block list ("禁言记录")
    int giftRows = 0;           ///< rows of today's gifts ("礼物记录")
};

/// Works the room manager's settings dialog ("win_room_manage") the way a streamer does, through the
/// host's own call of the plug-in's configuration callback: the keyword tab, the timed-line tab and
/// the welcome tab are filled in and ok_btn is pressed. The records tabs are looked at on the way.
class RoomwardenDialogDriver : public QObject {
    Q_OBJECT
public:
    static const char kDialogName[];

    explicit RoomwardenDialogDriver(HostScene& scene, QObject* parent = nullptr);

    /// Opens the item's settings, types `setup` and confirms. `confirmed` is false when the dialog
    /// did not take it (it never came, or a control was missing).
    RoomwardenReading Configure(SceneItem* item, const RoomwardenSetup& setup);

private:
    HostScene& scene_;
};
