#pragma once

#include <QObject>

class HostScene;
class SceneItem;

/// Works the gift-thanks plug-in's settings dialog ("win_gift_answer") the way a streamer does when
/// adding the overlay: the number of lines and the font size are set and ok_btn is pressed, which
/// saves the look and the measured size of the item.
class ThankeryDialogDriver : public QObject {
    Q_OBJECT
public:
    static const char kDialogName[];

    explicit ThankeryDialogDriver(HostScene& scene, QObject* parent = nullptr);

    /// True when the dialog took the settings and the host confirmed the item.
    bool Configure(SceneItem* item, int lines, int fontSize);

private:
    HostScene& scene_;
};
