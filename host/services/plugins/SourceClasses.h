#pragma once

#include <QList>
#include <QString>

/// A source class as its plug-in registered it with the scene API (`API`) at load.
struct SourceClass {
    QString className;   ///< the name a scene element keeps under "class"
    QString displayName; ///< what a host shows when the streamer picks a source to add
};

/// Every source class registered so far, in registration order: what a host offers to add. A
/// plug-in that failed to load registered nothing and is simply absent.
QList<SourceClass> RegisteredSourceClasses();
