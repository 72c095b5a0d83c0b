/*
 * Tracks media players on the user's session bus through MPRIS to report the title of one that is
 * playing. Watch subscribes to owner changes and property-change signals, then lists the bus names
 * asynchronously. Each name with the MPRIS prefix gets an asynchronous GetAll, with pending_
 * mapping the call's watcher back to the name queried. Replies and change signals are merged by
 * Apply into players_, keyed by the sender's unique name, since that is what signals carry.
 * PlayingTitle chooses among playing players with a title; everything runs on this object's thread
 * through Qt's event loop.
 */
#include "MprisPlayers.h"

#include "LogManager.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>

#include <algorithm>

namespace {

// Well-known names of MPRIS players all start with this.
const QString kPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDBusService = QStringLiteral("org.freedesktop.DBus");

/// A variant as it comes off the bus: containers arrive as QDBusArgument until cast.
QVariant Unwrap(const QVariant& value)
{
    // Recurses, so a variant nested in another variant is fully unwrapped.
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return Unwrap(value.value<QDBusVariant>().variant());
    return value;
}

QVariantMap ToMap(const QVariant& raw)
{
    const QVariant value = Unwrap(raw);
    // Dictionaries such as a property set arrive as QDBusArgument and need qdbus_cast to become a
    // map.
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

QStringList ToStringList(const QVariant& raw)
{
    const QVariant value = Unwrap(raw);
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QStringList>(value.value<QDBusArgument>());
    if (value.userType() == QMetaType::QString)
        return {value.toString()}; // some players send a single string
    return value.toStringList();
}

/// The user's session bus: the address the environment gives, else the usual socket in the runtime
/// folder; otherwise none. Never an autolaunched bus (libdbus would start a daemon of its own
/// tied to the X display, which here may be a private server).
QDBusConnection SessionBus()
{
    // An address in the environment wins over the runtime-folder socket.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QDBusConnection::sessionBus();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    if (!runtime.isEmpty() && QFileInfo(socket).exists())
        return QDBusConnection::connectToBus(QStringLiteral("unix:path=") + socket, QStringLiteral("velmar_mpris"));
    // A connection name that was never opened is not connected, so Watch logs and subscribes to
    // nothing.
    return QDBusConnection(QStringLiteral("velmar_no_bus"));
}

} // namespace

MprisPlayers::MprisPlayers(QObject* parent)
    : MprisPlayers(SessionBus(), parent)
{
}

MprisPlayers::MprisPlayers(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , bus_(bus)
{
    // Without a bus nothing is subscribed, players_ stays empty and PlayingTitle returns an empty
    // string.
    Watch();
}

MprisPlayers::~MprisPlayers()
{
    // Calls still in flight are dropped with their watchers (children of this object).
    pending_.clear();
}

void MprisPlayers::Watch()
{
    if (!bus_.isConnected()) {
        Singleton<LogManager>::Instance(true)->ToFile(
            "MprisPlayers::Watch no D-Bus session bus: MPRIS players "
            "are not looked at");
        return;
    }
    // NameOwnerChanged reports players starting and quitting, so the map follows them after the
    // first listing.
    bus_.connect(kDBusService, QStringLiteral("/org/freedesktop/DBus"), kDBusService,
                 QStringLiteral("NameOwnerChanged"), this, SLOT(HandleNameOwnerChanged(QString, QString, QString)));
    // From any sender: a player's unique name is what its signals carry.
    bus_.connect(QString(), kPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                 SLOT(HandlePropertiesChanged(QDBusMessage)));
    const QDBusMessage list = QDBusMessage::createMethodCall(kDBusService, QStringLiteral("/org/freedesktop/DBus"),
                                                             kDBusService, QStringLiteral("ListNames"));
    // Parented to this object, so an unanswered call is freed with it.
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(list), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &MprisPlayers::HandleListNames);
}

void MprisPlayers::HandleListNames(QDBusPendingCallWatcher* call)
{
    // deleteLater, because this runs inside the watcher's own finished signal.
    call->deleteLater();
    const QDBusPendingReply<QStringList> reply = *call;
    if (reply.isError()) {
        Singleton<LogManager>::Instance(true)->ToFile(
            "MprisPlayers::HandleListNames the bus's names could not be "
            "listed: %s",
            reply.error().message().toLocal8Bit().constData());
        return;
    }
    for (const QString& name : reply.value()) {
        // Unique names such as ":1.42" and non-player services are skipped.
        if (name.startsWith(kPrefix))
            Query(name);
    }
}

void MprisPlayers::Query(const QString& busName)
{
    QDBusMessage getAll =
        QDBusMessage::createMethodCall(busName, kPath, kPropertiesInterface, QStringLiteral("GetAll"));
    // GetAll's single argument names the interface whose properties are wanted.
    getAll << kPlayerInterface;
    // A player that does not answer must not hold anything up: the answer simply never comes.
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(getAll, 2000), this);
    // Remembered because the reply names only the player's unique name, not the well-known name
    // asked for.
    pending_.insert(call, busName);
    connect(call, &QDBusPendingCallWatcher::finished, this, &MprisPlayers::HandleGetAll);
}

void MprisPlayers::HandleGetAll(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    // take removes the entry, so pending_ holds only calls still awaited.
    const QString busName = pending_.take(call);
    const QDBusMessage reply = call->reply();
    // Errors and timeouts come back as error messages and are dropped here.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return; // the player left or does not speak the player interface
    // Keyed by unique name so later PropertiesChanged signals find the same entry; operator[]
    // creates it on the first reply.
    Player& player = players_[reply.service()];
    player.busName = busName;
    Apply(player, ToMap(reply.arguments().first()));
}

void MprisPlayers::HandleNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    if (!name.startsWith(kPrefix))
        return;
    // A player quitting reports (name, ":1.42", ""): its entry goes and no query follows. A new
    // player reports ("", ":1.50") and is queried.
    if (!oldOwner.isEmpty())
        players_.remove(oldOwner);
    if (!newOwner.isEmpty())
        Query(name);
}

void MprisPlayers::HandlePropertiesChanged(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    // The signal carries the interface, a map of changed values and a list of invalidated names;
    // signals for other interfaces are ignored.
    if (args.size() < 2 || args.at(0).toString() != kPlayerInterface)
        return;
    // A signal from an unknown sender creates an entry whose bus name stays empty until a GetAll
    // reply fills it.
    Player& player = players_[message.service()];
    Apply(player, ToMap(args.at(1)));
    const QStringList invalidated = args.size() > 2 ? ToStringList(args.at(2)) : QStringList();
    // Invalidated properties come without values, so the whole set is fetched again, by well-known
    // name when known, else by the sender's unique name.
    if ((invalidated.contains(QStringLiteral("Metadata")) || invalidated.contains(QStringLiteral("PlaybackStatus"))))
        Query(player.busName.isEmpty() ? message.service() : player.busName);
}

void MprisPlayers::Apply(Player& player, const QVariantMap& properties)
{
    const auto status = properties.constFind(QStringLiteral("PlaybackStatus"));
    if (status != properties.constEnd())
        player.status = Unwrap(*status).toString();
    const auto metadata = properties.constFind(QStringLiteral("Metadata"));
    if (metadata != properties.constEnd()) {
        const QVariantMap fields = ToMap(*metadata);
        // Replaced on every metadata update; a missing title becomes empty, which keeps the player
        // out of PlayingTitle.
        player.title = Unwrap(fields.value(QStringLiteral("xesam:title"))).toString();
        player.artists = ToStringList(fields.value(QStringLiteral("xesam:artist")));
        // Empty artist strings are dropped so the join has no blank names.
        player.artists.removeAll(QString());
    }
}

QString MprisPlayers::PlayingTitle() const
{
    const Player* best = nullptr;
    QString bestKey;
    for (auto it = players_.constBegin(); it != players_.constEnd(); ++it) {
        const Player& p = it.value();
        // Only players whose status is exactly "Playing" and that have a title count.
        if (p.status != QLatin1String("Playing") || p.title.isEmpty())
            continue;
        // The smallest name wins, so the same player is chosen whatever order the map is walked
        // in.
        const QString key = p.busName.isEmpty() ? it.key() : p.busName;
        if (!best || key < bestKey) {
            best = &p;
            bestKey = key;
        }
    }
    if (!best)
        return QString();
    // Example: artists "A" and "B" with title "T" give "A, B - T"; with no artists just "T".
    return best->artists.isEmpty() ? best->title
                                   : best->artists.join(QStringLiteral(", ")) + QStringLiteral(" - ") + best->title;
}
