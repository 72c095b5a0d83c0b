/*
 * Builds and tears down a pair of network namespaces joined by a veth pair by running `ip` and
 * `nft` through the shell, and starts processes inside them on pipes. Create adds the object to a
 * process-wide set before it makes anything. RemoveAll, installed once as the SIGINT/SIGTERM
 * handler and the atexit hook, deletes the namespaces of every object still in that set. Remove
 * takes the object out of the set, and it deletes the namespaces only while made_ is set. SetLoss
 * rewrites the input chains that Create made, so it only succeeds after a successful Create. Start
 * forks a shell with close-on-exec pipes, and Child reads the output and reaps the process.
 */
#include "NetnsLink.h"

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

// Links still standing, removed on a signal or at exit so no namespace outlives the benchmark.
std::mutex g_linksLock;
// Holds raw pointers guarded by g_linksLock; the destructor calls Remove, which erases the entry,
// so a destroyed link never stays in the set.
std::set<NetnsLink *> g_links;

void RemoveAll()
{
    // The set is copied under the lock and Remove runs outside it, because Remove takes
    // g_linksLock itself and would block on a non-recursive mutex.
    std::set<NetnsLink *> links;
    {
        std::lock_guard<std::mutex> lock(g_linksLock);
        links = g_links;
    }
    for (NetnsLink *link : links)
        link->Remove();
}

void OnSignal(int sig)
{
    RemoveAll();
    // Restoring the default action and raising the signal again ends the process with the signal's
    // own status instead of returning into the interrupted code.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void WatchExit()
{
    static std::once_flag once;
    // This runs once however many links call Create, so the handlers and the atexit hook are
    // registered only once.
    std::call_once(once, [] {
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        std::atexit(RemoveAll);
    });
}

}  // namespace

int RunCommand(const std::string &cmd, bool quiet)
{
    const std::string full = quiet ? cmd + " >/dev/null 2>&1" : cmd;
    const int rc = std::system(full.c_str());
    // std::system returns a wait status, so a command killed by a signal gives -1 rather than an
    // exit code.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string CaptureCommand(const std::string &cmd)
{
    std::string out;
    // A failed popen gives an empty string, the same result as a command that printed nothing.
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

std::string SelfPath()
{
    char self[4096] = {};
    // readlink writes no terminator; reading at most size-1 bytes into the zeroed buffer always
    // leaves one.
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return std::string();
    return self;
}

std::string Child::ReadLine()
{
    std::string line;
    char c;
    // Reading one byte at a time consumes nothing past the newline, so the next ReadLine or
    // ReadAll starts there. A line longer than 4096 bytes continues in the next call.
    while (out >= 0 && line.size() < 4096 && ::read(out, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

std::string Child::ReadAll()
{
    std::string all;
    char buf[4096];
    ssize_t n;
    while (out >= 0 && (n = ::read(out, buf, sizeof buf)) > 0)
        all.append(buf, size_t(n));
    return all;
}

void Child::Finish(int waitMs)
{
    // Closing the child's input first lets it see end of file and exit on its own.
    if (in >= 0) {
        ::close(in);
        in = -1;
    }
    if (pid > 0) {
        // The loop polls every 20 ms, so waitMs 2000 gives 101 checks, about 2 s, before SIGKILL.
        // The blocking waitpid after the kill reaps the child.
        for (int waited = 0; waited <= waitMs; waited += 20) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
            ::usleep(20000);
        }
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    if (out >= 0) {
        ::close(out);
        out = -1;
    }
}

NetnsLink::NetnsLink(const std::string &tag)
{
    // The modulo keeps the suffix to five digits; pid 1234567 gives "34567", and a tag "abc" then
    // makes veth names of 9 characters.
    const std::string id = std::to_string(::getpid() % 100000);
    near_ = tag + "_near_" + id;
    far_ = tag + "_far_" + id;
    vethNear_ = tag + "n" + id;
    vethFar_ = tag + "f" + id;
}

NetnsLink::~NetnsLink()
{
    Remove();
}

std::string NetnsLink::Unavailable()
{
    if (::geteuid() != 0)
        return "not running as root";
    if (RunCommand("ip -V") != 0 || RunCommand("nft --version") != 0)
        return "ip or nft missing";
    return std::string();
}

bool NetnsLink::Create(std::string *why)
{
    WatchExit();
    {
        std::lock_guard<std::mutex> lock(g_linksLock);
        // The link is registered before any command runs, so a signal that arrives partway through
        // Create still removes what exists.
        g_links.insert(this);
    }
    // Records the reason, removes whatever exists through Remove, and returns false so each step
    // can `return fail(...)`.
    auto fail = [&](const char *what) {
        if (why)
            *why = what;
        Remove();
        return false;
    };
    if (RunCommand("ip netns add " + near_) != 0)
        return fail("could not create a network namespace");
    // made_ is set once the first namespace exists, so a later failure deletes it; deleting a far
    // namespace that was never made just fails quietly.
    made_ = true;
    if (RunCommand("ip netns add " + far_) != 0)
        return fail("could not create a network namespace");
    const std::string n = "ip -n " + near_ + " ", f = "ip -n " + far_ + " ";
    if (RunCommand("ip link add " + vethNear_ + " netns " + near_ + " type veth peer name " + vethFar_ + " netns "
                   + far_)
        != 0)
        return fail("could not create the veth pair");
    // && short-circuits, so the first failing step skips the rest.
    const bool up = RunCommand(n + "addr add " + kNearIp + "/24 dev " + vethNear_) == 0
                    && RunCommand(f + "addr add " + kFarIp + "/24 dev " + vethFar_) == 0
                    && RunCommand(n + "link set " + vethNear_ + " up") == 0
                    && RunCommand(f + "link set " + vethFar_ + " up") == 0
                    && RunCommand(n + "link set lo up") == 0 && RunCommand(f + "link set lo up") == 0;
    if (!up)
        return fail("could not address the veth pair");
    for (const std::string &ns : {near_, far_}) {
        const std::string nft = "ip netns exec " + ns + " nft ";
        // The backslashes keep sh from reading the braces and the semicolon; the chain starts
        // empty until SetLoss adds a rule.
        if (RunCommand(nft + "add table inet benchloss") != 0
            || RunCommand(nft + "add chain inet benchloss in \\{ type filter hook input priority 0 \\; \\}") != 0)
            return fail("nftables refused the loss chain");
    }
    return true;
}

bool NetnsLink::SetLoss(int percent)
{
    // Starting from made_ makes the result false without a Create, even though the commands still
    // run.
    bool ok = made_;
    for (const auto &side : {std::make_pair(near_, vethNear_), std::make_pair(far_, vethFar_)}) {
        const std::string nft = "ip netns exec " + side.first + " nft ";
        // `&& ok` comes after the command so every side's command runs even after a failure. The
        // flush makes repeated calls replace the rule instead of stacking rules; percent 0 only
        // flushes.
        ok = RunCommand(nft + "flush chain inet benchloss in") == 0 && ok;
        // With percent 5, a packet is dropped when its random number in 0..99 is below 5, about 5
        // packets in 100.
        if (percent > 0)
            ok = RunCommand(nft + "add rule inet benchloss in iifname \\\"" + side.second
                            + "\\\" numgen random mod 100 \\< " + std::to_string(percent) + " drop")
                     == 0
                 && ok;
    }
    return ok;
}

void NetnsLink::Remove()
{
    {
        std::lock_guard<std::mutex> lock(g_linksLock);
        // Erasing first keeps RemoveAll from calling this again, and the made_ check makes a
        // second call do nothing.
        g_links.erase(this);
    }
    if (!made_)
        return;
    // Deleting a namespace removes its end of the veth pair, and with it the other end.
    RunCommand("ip netns del " + near_);
    RunCommand("ip netns del " + far_);
    made_ = false;
}

Child NetnsLink::Start(const std::string &ns, const std::string &program, const std::string &args)
{
    Child child;
    // Close-on-exec: no other child (a popen'ed command) inherits the pipes, so the child sees the
    // end of its input when this process closes it or dies.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return child;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return child;
    }
    // "exec" makes the shell replace itself, so child.pid is the process that Finish waits for and
    // kills. args are passed to sh unquoted and are split into words.
    const std::string cmd = (ns.empty() ? std::string("exec ") : "exec ip netns exec " + ns + " ") + program + " " + args;
    child.pid = ::fork();
    // The dup2 copies on 0 and 1 do not carry O_CLOEXEC, so they survive execl while the original
    // descriptors are closed; _exit(127) runs only if execl fails.
    if (child.pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent has already closed the child's ends, so the child's exit reaches out as end of
    // file. On a fork failure the remaining ends are closed and pid stays negative.
    if (child.pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return child;
    }
    child.in = in[1];
    child.out = out[0];
    return child;
}

}  // namespace bench
