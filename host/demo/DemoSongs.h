#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <string>

class HostScene;
class SceneItem;

/// The music overlay's side of the demo: sets the overlay up through its own settings dialog, as
/// a streamer would (font size, bold, then "确定", which also sizes the item), and follows the line
/// it shows from the text the overlay keeps in its settings, so the summary can list the titles the
/// stream showed and when.
class DemoSongs {
public:
    struct Shown {
        qint64 ms = 0; ///< since the demo started
        QString text;
    };

    static const char kClassName[];
    static const char kDialogName[];

    /// Opens the item's settings through the host, sets the look and confirms. True when the
    /// dialog took it (the host then re-reads the item's settings).
    static bool Configure(HostScene& scene, SceneItem* item, int fontSize);

    /// Follows `item` (null: nothing to follow); `clock` runs since the demo started.
    void Follow(SceneItem* item, const QElapsedTimer* clock);
    /// Reads the line now; a changed line is recorded. Cheap: one string comparison.
    void Sample();
    bool Following() const { return item_ != nullptr; }
    const QList<Shown>& Lines() const { return lines_; }
    /// Distinct titles shown, first appearance order.
    QStringList Titles() const;
    /// [{"ms": n, "text": "..."}...]
    QJsonArray ToJson() const;

private:
    SceneItem* item_ = nullptr;
    const QElapsedTimer* clock_ = nullptr;
    std::wstring last_; ///< as the settings hold it, so a frame's check converts nothing
    QList<Shown> lines_;
};
