#include "SpeechMonitor.h"

#include "SpeechItem.h"

#include <QElapsedTimer>

qint64 SpeechClock()
{
    static QElapsedTimer clock = []() {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.nsecsElapsed();
}

SpeechMonitor* SpeechMonitor::Instance()
{
    // Lives as long as the library; destroyed with its static data when the library is unloaded.
    static SpeechMonitor monitor;
    return &monitor;
}

void SpeechMonitor::SetSoundEffect(QObject* effect)
{
    effect_ = effect;
    emit SoundEffectChanged();
}
