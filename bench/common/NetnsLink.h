#pragma once
// A lossy link for benchmarks: two network namespaces ("near" and "far") joined by a veth pair,
// 10.203.0.1 (near) and 10.203.0.2 (far), each with an nftables input chain that can drop a given
// percentage of the packets arriving on the veth ("numgen random mod 100 < N drop"), so both
// directions of every connection cross the same loss. Nothing leaves the two namespaces; both are
// removed by Remove(), the destructor, or on SIGINT/SIGTERM and at exit.
//
// Needs root, `ip` and `nft`; Unavailable() says why not when they are missing.

#include <string>
#include <sys/types.h>

namespace bench {

/// Runs a shell command, its output thrown away unless `quiet` is false; its exit status, -1 when
/// it did not exit normally.
int RunCommand(const std::string &cmd, bool quiet = true);
/// Runs a shell command and returns what it wrote on standard output.
std::string CaptureCommand(const std::string &cmd);
/// This program's own path (/proc/self/exe), to start its other roles.
std::string SelfPath();

/// A child process with its standard input and output on pipes.
struct Child {
    pid_t pid = -1;
    int in = -1;   ///< the child's standard input (write end)
    int out = -1;  ///< the child's standard output (read end)
    /// Reads one line (without the newline, at most 4 KB); empty at end of file.
    std::string ReadLine();
    /// Reads everything until end of file.
    std::string ReadAll();
    /// Closes its standard input and waits up to `waitMs` for it to end, then kills it.
    void Finish(int waitMs = 2000);
};

class NetnsLink
{
public:
    static constexpr const char *kNearIp = "10.203.0.1";
    static constexpr const char *kFarIp = "10.203.0.2";

    /// `tag`: two or three letters naming the benchmark in the namespaces' and interfaces' names
    /// (interface names are at most 15 characters).
    explicit NetnsLink(const std::string &tag);
    ~NetnsLink();
    NetnsLink(const NetnsLink &) = delete;
    NetnsLink &operator=(const NetnsLink &) = delete;

    /// Empty when namespaces can be made here, else why not (not root, ip or nft missing).
    static std::string Unavailable();

    /// Makes the namespaces, the veth pair and the (empty) loss chains. False, with `why`, on failure;
    /// whatever was made is removed again.
    bool Create(std::string *why);
    /// Drops `percent` % of the packets arriving on each side's veth from now on (0: none).
    bool SetLoss(int percent);
    void Remove();

    const std::string &Near() const { return near_; }
    const std::string &Far() const { return far_; }

    /// Starts `program args...` inside namespace `ns` (empty: this one) with piped standard input
    /// and output. pid -1 when it could not be started.
    static Child Start(const std::string &ns, const std::string &program, const std::string &args);

private:
    std::string near_, far_, vethNear_, vethFar_;
    bool made_ = false;
};

}  // namespace bench
