#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// A plain-HTTP server of the speed-test simulator on one loopback address and port (the CDN
/// services use fixed ports, so each simulated host gets a loopback address of its own), running on
/// its own threads. Records every request: method, target (path and query as sent), headers and
/// the body's length. Upload routes take the body at a set rate, and record every transfer on the
/// node's own clock, so a client's measured speed can be checked against what the node saw.
class SimSpeedServer {
public:
    struct Request {
        std::string method;
        std::string target; ///< path and query exactly as sent
        std::string path;
        httplib::Headers headers;
        size_t bodyLength = 0;
        std::string header(const std::string& name) const; ///< case-insensitive; "" when absent
        size_t headerCount(const std::string& name) const;
    };
    /// One upload as the node timed it: `start` when its handler got the request (headers read, no
    /// body yet), `end` when the last byte of the body was in (the answer goes out after it).
    struct Transfer {
        size_t bytes = 0;
        int status = 0; ///< the status it was answered with
        std::chrono::steady_clock::time_point start;
        std::chrono::steady_clock::time_point end;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    SimSpeedServer();
    ~SimSpeedServer();
    SimSpeedServer(const SimSpeedServer&) = delete;
    SimSpeedServer& operator=(const SimSpeedServer&) = delete;

    /// A GET route (before listen()).
    void get(const std::string& pattern, Handler handler);
    /// A POST route that reads the body at the upload rate and answers the upload status, or the
    /// status `check` gives (when set and not 0) for a request it refuses.
    void upload(const std::string& pattern, std::function<int(const httplib::Request&)> check = nullptr);

    /// Upload rate in bits per second (0: as fast as the body comes); may change at any time.
    void setUploadRate(double bitsPerSecond) { rate_ = bitsPerSecond; }
    /// The status uploads are answered with (default 200); may change at any time.
    void setUploadStatus(int status) { uploadStatus_ = status; }

    /// Binds `host`:`port` (port 0: any free one) and serves; false when the address is taken.
    bool listen(const std::string& host, int port);
    void stop();

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    /// "host:port"
    std::string address() const { return host_ + ":" + std::to_string(port_); }

    std::vector<Request> requests() const;
    /// The uploads, in the order their bodies were complete.
    std::vector<Transfer> transfers() const;
    /// Forgets the requests and the transfers.
    void clearRequests();

private:
    void record(const httplib::Request& req, size_t bodyLength);
    /// Sleeps until `until`; false when the server is stopping.
    bool sleepUntil(std::chrono::steady_clock::time_point until);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string host_;
    int port_ = 0;
    std::atomic<double> rate_{0};
    std::atomic<int> uploadStatus_{200};

    mutable std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    std::vector<Request> requests_;
    std::vector<Transfer> transfers_;
};
