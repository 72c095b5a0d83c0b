// A stand-in music player for an X server: top-level windows with chosen titles, owned by this
// process (_NET_WM_PID), whose titles change from a playlist or on command. Run through a symbolic
// link named like a real player ("cloudmusic.exe") so that process look-ups see that name.
//
//   velmar_standin_player [--playlist FILE] [--interval MS] [--comm NAME] [--no-input] [--title TEXT]...
//
// --comm sets the kernel's command name of the process (as Wine does with a program's Windows
// executable name while argv[0] holds its Windows path).
// Each --title makes one window, in order. With --playlist, one more window comes last, the
// player's main window: its title walks through the file's non-empty lines every MS milliseconds
// (default 4000), starting over at the end, and each title shown is printed as "playing <title>".
// (Auxiliary windows first: a scan meets them before the song.) Commands on standard input, one per line:
//   add <title>            another window; prints "window <index> <id>"
//   set <index> <title>    new _NET_WM_NAME (UTF-8) and WM_NAME
//   legacy <index> <text>  WM_NAME only (type STRING, Latin-1), _NET_WM_NAME removed
//   close <index>          destroys the window
//   quit                   ends the program (so does the end of standard input)
// With --no-input standard input is not read: the program runs until it is terminated.
// After each command (and after start-up) it prints "ok" once the X server has processed it.
#include <xcb/xcb.h>

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct X {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_atom_t netWmName = 0, utf8 = 0, netWmPid = 0;
    std::vector<xcb_window_t> windows;

    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : 0;
        free(r);
        return atom;
    }

    void SetTitle(xcb_window_t w, const std::string& title)
    {
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, netWmName, utf8, 8, uint32_t(title.size()), title.data());
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, utf8, 8, uint32_t(title.size()),
                            title.data());
    }

    void SetLegacy(xcb_window_t w, const std::string& text)
    {
        xcb_delete_property(conn, w, netWmName);
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(text.size()),
                            text.data());
    }

    size_t Add(const std::string& title)
    {
        const xcb_window_t w = xcb_generate_id(conn);
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 64, 32, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const uint32_t pid = uint32_t(getpid());
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, netWmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        SetTitle(w, title);
        xcb_map_window(conn, w);
        windows.push_back(w);
        return windows.size() - 1;
    }

    /// Waits until the server has handled everything sent so far.
    bool Sync()
    {
        free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        return !xcb_connection_has_error(conn);
    }
};

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> titles, playlist;
    int interval = 4000;
    bool readInput = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--title" && i + 1 < argc) {
            titles.push_back(argv[++i]);
        } else if (arg == "--no-input") {
            readInput = false;
        } else if (arg == "--comm" && i + 1 < argc) {
            prctl(PR_SET_NAME, argv[++i], 0, 0, 0);
        } else if (arg == "--interval" && i + 1 < argc) {
            interval = std::max(50, std::atoi(argv[++i]));
        } else if (arg == "--playlist" && i + 1 < argc) {
            std::ifstream file(argv[++i]);
            for (std::string line; std::getline(file, line);) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (!line.empty())
                    playlist.push_back(line);
            }
            if (playlist.empty()) {
                std::fprintf(stderr, "standin player: the playlist %s has no titles\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr,
                         "usage: %s [--playlist FILE] [--interval MS] [--comm NAME] [--no-input] [--title TEXT]...\n",
                         argv[0]);
            return 2;
        }
    }

    X x;
    int screenNumber = 0;
    x.conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x.conn)) {
        std::fprintf(stderr, "standin player: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x.conn));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    x.screen = it.data;
    x.netWmName = x.Atom("_NET_WM_NAME");
    x.utf8 = x.Atom("UTF8_STRING");
    x.netWmPid = x.Atom("_NET_WM_PID");

    size_t song = 0;
    for (const std::string& title : titles)
        x.Add(title);
    const size_t mainWindow = playlist.empty() ? 0 : x.Add(playlist[0]);
    if (!x.Sync())
        return 1;
    if (!playlist.empty())
        Say("playing " + playlist[0]);
    Say("ok");

    using Clock = std::chrono::steady_clock;
    auto next = Clock::now() + std::chrono::milliseconds(interval);
    std::string pending;
    for (;;) {
        int timeout = -1;
        if (!playlist.empty())
            timeout = int(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count()));
        pollfd fds[2] = {{readInput ? 0 : -1, POLLIN, 0}, {xcb_get_file_descriptor(x.conn), POLLIN, 0}};
        const int ready = poll(fds, 2, timeout);
        if (ready < 0)
            continue;
        if (fds[1].revents) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(x.conn))
                free(event);
            if (xcb_connection_has_error(x.conn))
                return 1;
        }
        if (!playlist.empty() && Clock::now() >= next) {
            song = (song + 1) % playlist.size();
            x.SetTitle(x.windows[mainWindow], playlist[song]);
            x.Sync();
            Say("playing " + playlist[song]);
            next += std::chrono::milliseconds(interval);
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[4096];
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n <= 0)
            break; // standard input closed: the player quits
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const size_t space = line.find(' ');
            const std::string command = line.substr(0, space);
            std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
            if (command == "quit")
                return 0;
            if (command == "add") {
                const size_t index = x.Add(rest);
                x.Sync();
                Say("window " + std::to_string(index) + " " + std::to_string(x.windows[index]));
                Say("ok");
                continue;
            }
            const size_t space2 = rest.find(' ');
            const size_t index = size_t(std::atoi(rest.substr(0, space2).c_str()));
            const std::string text = space2 == std::string::npos ? std::string() : rest.substr(space2 + 1);
            if (index >= x.windows.size()) {
                Say("error no window " + std::to_string(index));
                continue;
            }
            if (command == "set")
                x.SetTitle(x.windows[index], text);
            else if (command == "legacy")
                x.SetLegacy(x.windows[index], text);
            else if (command == "close")
                xcb_destroy_window(x.conn, x.windows[index]);
            else {
                Say("error unknown command " + command);
                continue;
            }
            x.Sync();
            Say("ok");
        }
    }
    xcb_disconnect(x.conn);
    return 0;
}
