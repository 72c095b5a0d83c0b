// tendwell on X11 hosts: the same idea as on Windows. While it runs the X server has a top-level
// window that is never mapped, with WM_CLASS "OBSWindowClass" (instance and class part both, so a
// search by either finds it) and the title "simOBSWnd" in WM_NAME and _NET_WM_NAME, so that software
// looking for the broadcast host's main window finds one.
//
// Single instance: an exclusive flock on a file in the user's runtime folder ($XDG_RUNTIME_DIR);
// the kernel drops the lock when the process dies, however it dies.
//
// Exit codes: 0 when the window is destroyed (by another client, or on WM_DELETE_WINDOW), on SIGTERM
// or SIGINT, and when another instance already runs; 1 when there is no X display to open.
// `tendwell --version` prints the kit's version and touches no display; other arguments are
// ignored, as on Windows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kWindowClass[] = "OBSWindowClass";
const char kWindowTitle[] = "simOBSWnd";
const char kLockFileName[] = "VelmarToolHelperSingleApplicationMutex.lock";

std::string RuntimeFolder()
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir && *dir)
        return dir;
    // Without a session runtime folder: a per-user name in /tmp, so users never share one lock.
    return "/tmp/tendwell-" + std::to_string(getuid());
}

enum class LockResult { Acquired, HeldByOther, Unavailable };

// Takes the single-instance lock; the descriptor stays open (and the lock held) until exit.
LockResult TakeSingleInstanceLock()
{
    const std::string folder = RuntimeFolder();
    if (!std::getenv("XDG_RUNTIME_DIR") || !*std::getenv("XDG_RUNTIME_DIR"))
        mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/" + kLockFileName;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EACCES) // like the mutex of another user's session: treat it as taken
            return LockResult::HeldByOther;
        std::fprintf(stderr, "tendwell: cannot open %s: %s; running without the single-instance lock\n", path.c_str(),
                     std::strerror(errno));
        return LockResult::Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
            return LockResult::HeldByOther;
        std::fprintf(stderr, "tendwell: cannot lock %s: %s; running without the single-instance lock\n", path.c_str(),
                     std::strerror(error));
        return LockResult::Unavailable;
    }
    return LockResult::Acquired;
}

Window g_window = 0;

// Another client may destroy our window at any moment, even while we still set its properties; the
// requests that then fail are harmless (DestroyNotify follows and ends the program). Other errors
// are reported and survived: Xlib's default handler would end the program with 1.
int OnXError(Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow && error->resourceid == g_window)
        return 0;
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "tendwell: X error %s (request %d)\n", text, int(error->request_code));
    return 0;
}

Window CreateHiddenWindow(Display* display)
{
    const int screen = DefaultScreen(display);
    // StructureNotify is selected in the creating request itself, so our DestroyNotify arrives even
    // when another client destroys the window the instant it exists.
    XSetWindowAttributes attributes = {};
    attributes.event_mask = StructureNotifyMask;
    attributes.background_pixel = WhitePixel(display, screen);
    const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, 640, 480, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
    g_window = window;
    XClassHint classHint;
    classHint.res_name = const_cast<char*>(kWindowClass);
    classHint.res_class = const_cast<char*>(kWindowClass);
    XSetClassHint(display, window, &classHint);
    XStoreName(display, window, kWindowTitle);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kWindowTitle), int(std::strlen(kWindowTitle)));
    const long pid = long(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    return window;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tendwell %s\n", VELMAR_PROGRAM_VERSION);
            return 0;
        }
    }
    // SIGTERM and SIGINT arrive through a descriptor, so the loop below handles them between events.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "tendwell: cannot open the X display \"%s\"\n", XDisplayName(nullptr));
        return 1;
    }
    XSetErrorHandler(OnXError);
    const Window window = CreateHiddenWindow(display);
    XSync(display, False);

    if (TakeSingleInstanceLock() == LockResult::HeldByOther) {
        XCloseDisplay(display); // our window goes with the connection
        return 0;
    }

    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool destroying = false;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
                XCloseDisplay(display);
                return 0;
            }
            if (event.type == ClientMessage && event.xclient.message_type == protocols
                && Atom(event.xclient.data.l[0]) == deleteWindow && !destroying) {
                destroying = true;
                XDestroyWindow(display, window);
                XFlush(display);
            }
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {signalFd, POLLIN, 0}};
        if (poll(fds, signalFd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
            break;
        if (signalFd >= 0 && (fds[1].revents & POLLIN)) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
            return 0;
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            // The X server went away; XPending reports it through Xlib's I/O error handler.
            XPending(display);
        }
    }
    XCloseDisplay(display);
    return 1;
}
