/*
 * Counts the clients that connect to the sound server by reading the output of a long-running
 * `pactl subscribe`. Each mark loads a null-sink module with a new numbered name. Once the
 * subscriber reports a new module, the events before it have been reported too. Start() launches
 * the subscriber and repeats marks until one is seen, because marks made before the subscription
 * is live are lost. Mark() then turns the client events counted since the previous mark into
 * ClientsSinceLastMark().
 */
#include "SoundServerWatch.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace SpeakchatTest {

namespace {

/// Loads a null sink of its own on the server: reported as "Event 'new' on module #n".
bool RunMark(int number, QString* error)
{
    QProcess pactl;
    pactl.setProcessChannelMode(QProcess::MergedChannels);
    // The sink name carries the mark number, so each mark loads a distinct module. pactl exits
    // once the module is loaded.
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                          QStringLiteral("sink_name=velmar_mark_%1").arg(number)});
    // On a timeout or a nonzero exit, the merged output becomes the error text.
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0) {
        *error = QStringLiteral("pactl load-module failed: ") + QString::fromLocal8Bit(pactl.readAll());
        return false;
    }
    return true;
}

} // namespace

SoundServerWatch::~SoundServerWatch()
{
    // `pactl subscribe` runs until it is stopped, so it has to be killed.
    if (subscriber_.state() != QProcess::NotRunning) {
        subscriber_.kill();
        subscriber_.waitForFinished(5000);
    }
}

bool SoundServerWatch::Start(QString* error)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
        *error = QStringLiteral("pactl (Debian pulseaudio-utils) is not installed");
        return false;
    }
    subscriber_.setProcessChannelMode(QProcess::MergedChannels);
    subscriber_.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
    if (!subscriber_.waitForStarted(10000)) {
        *error = QStringLiteral("pactl subscribe did not start");
        return false;
    }
    // The subscription is live once a mark comes through; marks made before it are lost, so a few
    // are made (bounded).
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!RunMark(++marks_, error))
            return false;
        if (ReadUntilModule(2000)) {
            // Client events seen so far, including the pactl runs used as marks, become the
            // baseline for the first Mark().
            clients_at_mark_ = clients_seen_;
            return true;
        }
    }
    *error = QStringLiteral("the sound server reported no event to pactl subscribe: ") + Events();
    return false;
}

bool SoundServerWatch::Mark()
{
    QString error;
    if (!RunMark(++marks_, &error)) {
        // The error is kept in the events, so Events() shows it in failure messages.
        events_ << error;
        return false;
    }
    if (!ReadUntilModule(10000))
        return false;
    // The marking program is itself a client, reported before its module.
    clients_ = clients_seen_ - clients_at_mark_ - 1;
    clients_at_mark_ = clients_seen_;
    return true;
}

bool SoundServerWatch::ReadUntilModule(int timeoutMs)
{
    // Any one new module event satisfies the wait. The mark's sink name is not checked.
    const int wanted = modules_seen_ + 1;
    QDeadlineTimer deadline(timeoutMs);
    while (modules_seen_ < wanted) {
        // Complete lines are drained before waiting again. A partial line stays buffered until its
        // newline arrives.
        while (subscriber_.canReadLine()) {
            const QString line = QString::fromLocal8Bit(subscriber_.readLine()).trimmed();
            events_ << line;
            if (line.startsWith(QLatin1String("Event 'new' on client")))
                ++clients_seen_;
            else if (line.startsWith(QLatin1String("Event 'new' on module")))
                ++modules_seen_;
        }
        if (modules_seen_ >= wanted)
            break;
        // A subscriber that has exited will print nothing more, so waiting further is pointless.
        if (deadline.hasExpired() || subscriber_.state() == QProcess::NotRunning)
            return false;
        subscriber_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

} // namespace SpeakchatTest
