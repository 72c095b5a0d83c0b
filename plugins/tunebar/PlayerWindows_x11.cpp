// Players' windows on an X server: the window manager's client list (or, without a window
// manager, the root window's children), titles from _NET_WM_NAME or WM_NAME, the owning process
// from _NET_WM_PID and its executable name from /proc. Requests are pipelined so that a scan costs
// a few round trips whatever the number of windows.
#include "PlayerWindows.h"

#include "LogManager.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kTag = "PlayerWindows_x11";

/// Up to `size` bytes of a small file (the files of /proc), or -1.
ssize_t ReadSmallFile(const char* path, char* buffer, size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t n = read(fd, buffer, size);
    close(fd);
    return n;
}

/// The executable name of a process: the last component of argv[0] (either separator, so that a
/// program run under Wine shows its Windows name), when it agrees with the kernel's (possibly cut)
/// command name; else the command name. Empty when the process is gone.
QString ProcessName(quint32 pid)
{
    char path[64];
    char comm[64];
    std::snprintf(path, sizeof path, "/proc/%u/comm", pid);
    ssize_t n = ReadSmallFile(path, comm, sizeof comm);
    if (n <= 0)
        return QString();
    while (n > 0 && (comm[n - 1] == '\n' || comm[n - 1] == '\0'))
        --n;
    const QString command = QString::fromLocal8Bit(comm, int(n));
    char argv[4096];
    std::snprintf(path, sizeof path, "/proc/%u/cmdline", pid);
    n = ReadSmallFile(path, argv, sizeof argv);
    if (n <= 0)
        return command;
    const char* end = static_cast<const char*>(memchr(argv, '\0', size_t(n)));
    const QString argv0 = QString::fromLocal8Bit(argv, int(end ? end - argv : n));
    const int cut = std::max(argv0.lastIndexOf(QLatin1Char('/')), argv0.lastIndexOf(QLatin1Char('\\')));
    const QString base = argv0.mid(cut + 1);
    return !command.isEmpty() && base.startsWith(command) ? base : command;
}

class X11PlayerWindows final : public PlayerWindows {
public:
    ~X11PlayerWindows() override { Disconnect(); }

    bool FindProcesses(const QStringList& names, QVector<PlayerProcess>* found) override
    {
        found->clear();
        if (!Connect())
            return false;
        const QVector<xcb_window_t> windows = TopLevelWindows();
        if (!CheckConnection())
            return false;

        LearnOwners(windows);
        QHash<quint32, int> byPid; // pid -> index in `owners`
        QSet<quint32> gone;
        QVector<PlayerProcess> owners;
        for (xcb_window_t w : windows) {
            const Owner& owner = owners_[w];
            if (owner.pid == 0 || !names.contains(owner.name) || gone.contains(owner.pid))
                continue;
            auto it = byPid.find(owner.pid);
            if (it == byPid.end()) {
                // Like a process snapshot, only living processes count: the server may still list
                // the windows of a player that has just ended.
                if (ProcessName(owner.pid) != owner.name) {
                    gone.insert(owner.pid);
                    continue;
                }
                it = byPid.insert(owner.pid, owners.size());
                owners.append(PlayerProcess{owner.pid, owner.name, {}});
            }
            owners[*it].windows << PlayerWindowId(w);
        }
        if (!CheckConnection())
            return false;
        // A process snapshot lists processes in the order they were made: lowest id first.
        std::sort(owners.begin(), owners.end(),
                  [](const PlayerProcess& a, const PlayerProcess& b) { return a.pid < b.pid; });
        *found = owners;
        return true;
    }

    bool IsRunning(const QString& name, quint32 likelyPid) override
    {
        if (likelyPid != 0 && ProcessName(likelyPid) == name)
            return true;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool number = false;
            const quint32 pid = entry.toUInt(&number);
            if (number && pid != likelyPid && ProcessName(pid) == name)
                return true;
        }
        return false;
    }

    QString WindowText(PlayerWindowId window, int maxChars) override
    {
        return WindowTexts({window}, maxChars).value(0);
    }

    QStringList WindowTexts(const QVector<PlayerWindowId>& windows, int maxChars) override
    {
        QStringList titles;
        if (!Connect()) {
            for (int i = 0; i < windows.size(); ++i)
                titles << QString();
            return titles;
        }
        // _NET_WM_NAME (UTF-8) of every window in one pipelined round trip, then WM_NAME of those
        // that have none in a second. 4 bytes per long: room for maxChars characters of UTF-8 text.
        const uint32_t longs = uint32_t(maxChars);
        QVector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(windows.size());
        for (PlayerWindowId window : windows)
            cookies << xcb_get_property(conn_, 0, xcb_window_t(window), net_wm_name_, utf8_string_, 0, longs);
        QVector<int> legacy;
        titles.reserve(windows.size());
        for (int i = 0; i < windows.size(); ++i) {
            titles << TextOf(xcb_get_property_reply(conn_, cookies[i], nullptr)).left(maxChars);
            if (titles.last().isEmpty())
                legacy << i;
        }
        cookies.clear();
        for (int i : qAsConst(legacy)) {
            cookies << xcb_get_property(conn_, 0, xcb_window_t(windows[i]), XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY,
                                        0, longs);
        }
        for (int k = 0; k < legacy.size(); ++k)
            titles[legacy[k]] = TextOf(xcb_get_property_reply(conn_, cookies[k], nullptr)).left(maxChars);
        CheckConnection();
        return titles;
    }

private:
    bool Connect()
    {
        if (conn_)
            return true;
        int screen = 0;
        conn_ = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(conn_)) {
            if (!failure_logged_) {
                const QByteArray display = qgetenv("DISPLAY");
                Singleton<LogManager>::Instance(true)->ToFile(
                    "%s::Connect no X display reachable (DISPLAY=\"%s\"): "
                    "no player windows will be found",
                    kTag, display.constData());
                failure_logged_ = true;
            }
            xcb_disconnect(conn_);
            conn_ = nullptr;
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; i < screen && it.rem; ++i)
            xcb_screen_next(&it);
        root_ = it.data->root;
        const char* atomNames[] = {"_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING"};
        xcb_intern_atom_cookie_t cookies[4];
        for (int i = 0; i < 4; ++i)
            cookies[i] = xcb_intern_atom(conn_, 0, uint16_t(strlen(atomNames[i])), atomNames[i]);
        xcb_atom_t atoms[4] = {};
        for (int i = 0; i < 4; ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn_, cookies[i], nullptr);
            atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
        }
        client_list_ = atoms[0];
        net_wm_pid_ = atoms[1];
        net_wm_name_ = atoms[2];
        utf8_string_ = atoms[3];
        if (failure_logged_)
            Singleton<LogManager>::Instance(true)->ToFile("%s::Connect X display reachable again", kTag);
        failure_logged_ = false;
        return CheckConnection();
    }

    void Disconnect()
    {
        if (conn_)
            xcb_disconnect(conn_);
        conn_ = nullptr;
        owners_.clear();
    }

    /// False (and the connection dropped, to be made again at the next call) when it broke.
    bool CheckConnection()
    {
        if (conn_ && !xcb_connection_has_error(conn_))
            return true;
        if (conn_) {
            Singleton<LogManager>::Instance(true)->ToFile(
                "%s::CheckConnection the X connection broke (error %d); "
                "it is made again at the next scan",
                kTag, xcb_connection_has_error(conn_));
            failure_logged_ = true;
        }
        Disconnect();
        return false;
    }

    /// Brings owners_ up to date for `windows`: forgets destroyed windows (their DestroyNotify, read
    /// after the window list arrived, so none older than the list is missed) and windows no longer
    /// listed, then learns the owner of each new window in one pipelined round trip, asking the
    /// server to report the window's destruction. A window's owner never changes while it lives,
    /// so a steady scan asks the server for nothing here and reads nothing from /proc.
    void LearnOwners(const QVector<xcb_window_t>& windows)
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
            if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY)
                owners_.remove(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            free(event); // errors for windows gone before we watched them are expected
        }
        if (owners_.size() > windows.size()) {
            const QSet<xcb_window_t> listed(windows.cbegin(), windows.cend());
            for (auto it = owners_.begin(); it != owners_.end();)
                it = listed.contains(it.key()) ? std::next(it) : owners_.erase(it);
        }
        QVector<xcb_window_t> fresh;
        QVector<xcb_get_property_cookie_t> cookies;
        const uint32_t watch = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        for (xcb_window_t w : windows) {
            if (owners_.contains(w))
                continue;
            xcb_change_window_attributes(conn_, w, XCB_CW_EVENT_MASK, &watch);
            cookies << xcb_get_property(conn_, 0, w, net_wm_pid_, XCB_ATOM_CARDINAL, 0, 1);
            fresh << w;
        }
        QHash<quint32, QString> names; // each new process's name read once
        for (int i = 0; i < fresh.size(); ++i) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(conn_, cookies[i], nullptr);
            Owner owner;
            if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
                owner.pid = *static_cast<const quint32*>(xcb_get_property_value(reply));
            free(reply);
            if (owner.pid != 0) {
                auto name = names.find(owner.pid);
                if (name == names.end())
                    name = names.insert(owner.pid, ProcessName(owner.pid));
                owner.name = *name;
            }
            owners_.insert(fresh[i], owner);
        }
    }

    /// The window manager's managed clients when it publishes them, else the root's children.
    QVector<xcb_window_t> TopLevelWindows()
    {
        QVector<xcb_window_t> windows;
        if (client_list_ != XCB_ATOM_NONE) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                conn_, xcb_get_property(conn_, 0, root_, client_list_, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr);
            if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
                const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
                const int count = xcb_get_property_value_length(reply) / 4;
                windows.reserve(count);
                for (int i = 0; i < count; ++i)
                    windows << ids[i];
                free(reply);
                return windows;
            }
            free(reply);
        }
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr);
        if (!tree) {
            Singleton<LogManager>::Instance(true)->ToFile(
                "%s::TopLevelWindows the root window's children could "
                "not be listed",
                kTag);
            return windows;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        windows.reserve(count);
        for (int i = 0; i < count; ++i)
            windows << children[i];
        free(tree);
        return windows;
    }

    /// A text property's value (freed here): UTF-8 for UTF8_STRING, Latin-1 for STRING, the local
    /// 8-bit encoding for anything else (compound text of old clients).
    QString TextOf(xcb_get_property_reply_t* reply) const
    {
        QString text;
        if (reply && reply->format == 8 && reply->type != XCB_ATOM_NONE) {
            const char* bytes = static_cast<const char*>(xcb_get_property_value(reply));
            const int size = xcb_get_property_value_length(reply);
            if (reply->type == utf8_string_)
                text = QString::fromUtf8(bytes, size);
            else if (reply->type == XCB_ATOM_STRING)
                text = QString::fromLatin1(bytes, size);
            else
                text = QString::fromLocal8Bit(bytes, size);
        }
        free(reply);
        return text;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t client_list_ = XCB_ATOM_NONE;
    xcb_atom_t net_wm_pid_ = XCB_ATOM_NONE;
    xcb_atom_t net_wm_name_ = XCB_ATOM_NONE;
    xcb_atom_t utf8_string_ = XCB_ATOM_NONE;
    bool failure_logged_ = false;

    /// Who made a top-level window: its _NET_WM_PID (0 without one) and that process's executable
    /// name when the window was first seen.
    struct Owner {
        quint32 pid = 0;
        QString name;
    };
    QHash<xcb_window_t, Owner> owners_;
};

} // namespace

std::unique_ptr<PlayerWindows> PlayerWindows::Create()
{
    return std::make_unique<X11PlayerWindows>();
}
