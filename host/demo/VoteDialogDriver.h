#pragma once

#include "VoteReading.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class HostScene;
class QDialog;
class SceneItem;

/// Works the vote plug-in's settings dialog ("win_vote_setting") the way a streamer does, through
/// the host's own call of the plug-in's configuration callback: it types the question and the
/// answers and presses the start button, and later opens the dialog again to follow the live
/// result until the vote ends. The host learns about the vote only from what the dialog shows.
class VoteDialogDriver : public QObject {
    Q_OBJECT
public:
    static const char kDialogName[];

    explicit VoteDialogDriver(HostScene& scene, QObject* parent = nullptr);
    ~VoteDialogDriver() override;

    /// Opens the item's settings, fills in the question and two to four answers and presses
    /// ok_btn, which starts the vote and closes the dialog. True when the dialog took them.
    bool StartVote(SceneItem* item, const QString& question, const QStringList& answers);

    /// Opens the item's settings and follows the result area until the vote ends (VoteEnded,
    /// then the dialog is closed after `lingerMs`), until Close(), or until someone else closes the
    /// dialog. With `peek` the dialog is closed right after the first reading. Blocks in the
    /// dialog's event loop; returns the last reading.
    VoteReading Watch(SceneItem* item, int lingerMs, bool peek = false);
    /// Closes a dialog opened by Watch with its close button (the vote goes on), after a last
    /// reading; a dialog that Watch is still waiting for is closed as soon as it appears.
    void Close();
    bool IsWatching() const { return watching_; }
    const VoteReading& LastReading() const { return reading_; }

signals:
    void ReadingChanged(const VoteReading& reading);
    void VoteEnded(const VoteReading& final);

private:
    void Attach(QDialog* dialog);
    void Read();
    void ReadSoon();
    void CloseLater(int ms);

    HostScene& scene_;
    QPointer<QDialog> dialog_;
    QTimer poll_;
    VoteReading reading_;
    bool watching_ = false;
    int lingerMs_ = 0;
    bool peek_ = false;
    bool readPending_ = false;
    bool closeRequested_ = false;
};
