// obs_close_window WINDOW...: asks X windows of $DISPLAY (ids as xdotool prints them) to close the
// way a window manager does when their close button is clicked (WM_DELETE_WINDOW), so the program
// closes them from its own event loop. The end-to-end test closes OBS this way: OBS's SIGINT handler
// closes its window from inside the signal handler, which can deadlock or crash OBS when the signal
// lands while its GUI thread paints or talks to the X server.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: obs_close_window WINDOW...\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "obs_close_window: no connection to the X server\n");
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(connection, "WM_DELETE_WINDOW");
    int sent = 0;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(argv[i], &end, 0);
        if (!end || *end != '\0' || id == 0) {
            std::fprintf(stderr, "obs_close_window: not a window id: %s\n", argv[i]);
            continue;
        }
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(id);
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        ++sent;
    }
    // A round trip before disconnecting: the server has then handled the events sent. Flushed and
    // disconnected at once, they were at times dropped with the connection (Xvfb), and the close
    // never reached the program.
    xcb_get_input_focus_reply_t* synced =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool handled = synced != nullptr;
    std::free(synced);
    xcb_disconnect(connection);
    return sent > 0 && handled && protocols != XCB_ATOM_NONE && deleteWindow != XCB_ATOM_NONE ? 0 : 1;
}
