#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QDBusMessage;
class QDBusPendingCallWatcher;

/// What the MPRIS players on a D-Bus session bus ("org.mpris.MediaPlayer2.*") are playing. The
/// state is kept up to date from the bus's own signals (players coming and going, their
/// PropertiesChanged) and asynchronous queries, so that asking costs no bus round trip: a player
/// that hangs never stalls a frame. Without a reachable bus it knows no player. GUI thread only.
class MprisPlayers : public QObject {
    Q_OBJECT
public:
    /// Watches the session bus of this process's environment.
    explicit MprisPlayers(QObject* parent = nullptr);
    /// Watches `bus` (a private bus in tests).
    explicit MprisPlayers(const QDBusConnection& bus, QObject* parent = nullptr);
    ~MprisPlayers() override;

    /// "artist - title" ("title" without an artist; several artists joined by ", ") of the first
    /// player, by bus name, whose PlaybackStatus is "Playing" and whose title is not empty;
    /// empty when none plays.
    QString PlayingTitle() const;
    /// Players known (by their unique bus names), for diagnostics and tests.
    int PlayerCount() const { return int(players_.size()); }

private slots:
    void HandleNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void HandlePropertiesChanged(const QDBusMessage& message);
    void HandleListNames(QDBusPendingCallWatcher* call);
    void HandleGetAll(QDBusPendingCallWatcher* call);

private:
    struct Player {
        QString busName; ///< the well-known "org.mpris.MediaPlayer2.*" name, when known
        QString status;
        QString title;
        QStringList artists;
    };

    void Watch();
    void Query(const QString& busName);
    static void Apply(Player& player, const QVariantMap& properties);

    QDBusConnection bus_;
    QHash<QString, Player> players_;                   ///< by unique bus name (the sender of their signals)
    QHash<QDBusPendingCallWatcher*, QString> pending_; ///< GetAll calls and the name they went to
};
