#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

class DemoModerator;
class HostScene;
class PluginLoader;
class SceneItem;
struct DemoOptions;

/// What the demo offers the parts of its overlay plug-ins. The director implements it.
class DemoStage {
public:
    virtual ~DemoStage() = default;

    virtual HostScene& Scene() = 0;
    /// The loaded plug-ins, for a part that follows its plug-in through an export beyond the five.
    virtual const PluginLoader& Plugins() const = 0;
    virtual const DemoOptions& Options() const = 0;
    virtual QSize Canvas() const = 0;
    /// True without a window: a plug-in's modal dialog may stay open as long as the part likes.
    /// With a window a dialog covers the room, so parts open theirs only briefly.
    virtual bool Headless() const = 0;
    /// True once the run is ending: open no more dialogs.
    virtual bool Finishing() const = 0;
    /// The streamer's side of the room: says chat lines (shown in the chat panel too).
    virtual DemoModerator& Moderator() = 0;
    /// A progress line on the demo's standard output ("velmar_demo: <text>").
    virtual void Print(const QString& text) = 0;
    /// A PNG of the next whole frame, "<name>.png" in the snapshot folder.
    virtual void Snapshot(const QString& name) = 0;
};

/// One overlay plug-in's part in the demo: what the streamer does with that plug-in while the room
/// is live (fill its settings dialog, react to the chat, read what it shows) and what goes into the
/// summary. The source of its class is already on the scene and placed when the part is created;
/// a plug-in that only needs to be seen has no part. Parts are listed in DemoOverlays.cpp.
///
/// Calls, in order: Start once the room is live (chat logged in, or the wait for it over);
/// RequestStop when the run is asked to end (possibly from inside a dialog the part holds open,
/// which it should close); Finish from the demo's top level after the run ended, while frames and
/// chat still go on (the last chance to look at the plug-in's dialog); then Report. Work that
/// RequestStop begins and that needs the event loop (the show ended on the platform) keeps the run
/// going: the part says so with Stopping and emits Stopped once it is over.
class DemoPart : public QObject {
    Q_OBJECT
public:
    DemoPart(DemoStage& stage, SceneItem* item, QObject* parent = nullptr)
        : QObject(parent)
        , stage_(stage)
        , item_(item)
    {
    }

    virtual void Start() {}
    virtual void RequestStop() {}
    /// True while what RequestStop began still runs; Stopped follows.
    virtual bool Stopping() const { return false; }
    virtual void Finish() {}

    /// The part's section of the summary: a key of summary.json ...
    virtual QString ReportKey() const { return QString(); }
    /// ... its object there ...
    virtual QJsonObject ReportJson() const { return QJsonObject(); }
    /// ... and its lines of summary.txt (each starts with two spaces).
    virtual QStringList ReportLines() const { return QStringList(); }

signals:
    /// What RequestStop began is over (see Stopping).
    void Stopped();

protected:
    DemoStage& stage_;
    SceneItem* item_;
};
