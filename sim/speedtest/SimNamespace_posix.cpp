#include "SimNamespace.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kMarker[] = "VELMAR_SPEEDTEST_NETNS";

// Brings up the loopback device and puts a resolv.conf naming 127.0.0.1 over /etc/resolv.conf
// (in the new mount namespace only), then runs the given command.
constexpr char kSetup[] =
    "ip link set lo up || exit 97\n"
    "f=$(mktemp) || exit 97\n"
    "printf 'nameserver 127.0.0.1\\noptions timeout:2 attempts:2\\n' >\"$f\"\n"
    "mount --bind \"$f\" /etc/resolv.conf; r=$?; rm -f \"$f\"; [ $r -eq 0 ] || exit 97\n"
    "[ $# -gt 0 ] || exit 0\n"
    "exec \"$@\"\n";

QString g_whyNot;

} // namespace

namespace SimNamespace {

void EnterOrStay(int argc, char** argv)
{
    const char* marker = std::getenv(kMarker);
    if (marker && std::strcmp(marker, "1") == 0)
        return; // already inside
    if (marker) {
        g_whyNot = QStringLiteral("namespaces switched off (%1=%2)").arg(QLatin1String(kMarker), QLatin1String(marker));
        return;
    }
    // Probe first: the same set-up with no command.
    const std::string probe = std::string("unshare -rnm sh -c '") + "ip link set lo up && f=$(mktemp) && "
        "mount --bind \"$f\" /etc/resolv.conf; r=$?; rm -f \"$f\"; exit $r' >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
        g_whyNot = QStringLiteral("cannot make a network namespace here (unshare -rnm failed)");
        return;
    }
    setenv(kMarker, "1", 1);
    std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("-rnm"), const_cast<char*>("--"),
                            const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(kSetup),
                            const_cast<char*>("sh")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    // The program by its own path, so the namespace runs this very build.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        args[7] = self;
    }
    execvp("unshare", args.data());
    unsetenv(kMarker);
    g_whyNot = QStringLiteral("could not start unshare");
}

bool Inside()
{
    const char* marker = std::getenv(kMarker);
    return marker && std::strcmp(marker, "1") == 0;
}

QString WhyNot()
{
    return Inside() ? QString() : g_whyNot;
}

} // namespace SimNamespace
