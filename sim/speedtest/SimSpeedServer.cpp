/*
 * A loopback HTTP server wrapping httplib::Server that records every request and paces upload
 * bodies to a settable rate. get() and upload() register routes before listen() starts the server
 * thread; handlers run on the library's threads and share requests_, transfers_ and stopping_ with
 * the caller under mutex_. stop() wakes any paced upload before stopping and joining the server
 * thread.
 */
#include "SimSpeedServer.h"

#include <algorithm>
#include <cctype>

namespace {

// ASCII case-insensitive equality; the cast to unsigned char keeps std::tolower defined for bytes
// above 127.
bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::string SimSpeedServer::Request::header(const std::string& name) const
{
    // With repeated headers the first match wins; headerCount() tells how many there are.
    for (const auto& h : headers) {
        if (SameName(h.first, name))
            return h.second;
    }
    return std::string();
}

size_t SimSpeedServer::Request::headerCount(const std::string& name) const
{
    return size_t(std::count_if(headers.begin(), headers.end(), [&name](const auto& h) { return SameName(h.first, name); }));
}

SimSpeedServer::SimSpeedServer()
    : server_(new httplib::Server)
{
    server_->set_tcp_nodelay(true);
    // Keep-alive idles out after 2 s and reads or writes stall out after 10 s; bodies over 16 MiB
    // are refused by the library.
    server_->set_keep_alive_timeout(2);
    server_->set_read_timeout(10, 0);
    server_->set_write_timeout(10, 0);
    server_->set_payload_max_length(16 * 1024 * 1024);
    // Only SO_REUSEADDR (the library's default adds SO_REUSEPORT, which would let a second server
    // share a taken address and port instead of failing to bind and moving on).
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    });
}

SimSpeedServer::~SimSpeedServer()
{
    stop();
}

void SimSpeedServer::record(const httplib::Request& req, size_t bodyLength)
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(Request{req.method, req.target, req.path, req.headers, bodyLength});
}

void SimSpeedServer::get(const std::string& pattern, Handler handler)
{
    server_->Get(pattern, [this, handler](const httplib::Request& req, httplib::Response& res) {
        // Recorded before the handler runs, so a request is listed even when the handler refuses
        // it.
        record(req, req.body.size());
        handler(req, res);
    });
}

void SimSpeedServer::upload(const std::string& pattern, std::function<int(const httplib::Request&)> check)
{
    server_->Post(pattern, [this, check](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        // Paced as it is read: the client's socket fills up and its upload takes as long as the
        // rate allows; the answer comes once the whole body is in, and not before its due time.
        const auto start = std::chrono::steady_clock::now();
        size_t received = 0;
        bool alive = true;
        reader([&](const char*, size_t length) {
            received += length;
            // rate_ is read for each chunk, so a rate change applies to the rest of an upload
            // already under way.
            const double rate = rate_;
            if (rate > 0) {
                // A chunk is due when its bits would have arrived at the rate: at 80e6 bit/s,
                // 1,000,000 bytes received means 8e6 bits, due 0.1 s after start.
                const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(double(received) * 8.0 / rate));
                // A false result from the reader callback ends the read, so stop() cuts a paced
                // upload short.
                alive = sleepUntil(due);
            }
            return alive;
        });
        // end is taken before the check runs, so a Transfer times the body alone.
        const auto end = std::chrono::steady_clock::now();
        record(req, received);
        const int refused = check ? check(req) : 0;
        // A non-zero status from the check takes precedence over the configured upload status.
        res.status = refused ? refused : int(uploadStatus_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            transfers_.push_back(Transfer{received, res.status, start, end});
        }
        // Statuses below 200, and 204 and 304, get no body.
        if (res.status >= 200 && res.status != 204 && res.status != 304) // those carry no body
            res.set_content(res.status < 300 ? "ok" : "refused", "text/plain");
    });
}

bool SimSpeedServer::sleepUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_until with a predicate returns true as soon as stopping_ is set, hence the negation; a
    // due time already past returns at once.
    return !stopping_cv_.wait_until(lock, until, [this] { return stopping_; });
}

bool SimSpeedServer::listen(const std::string& host, int port)
{
    // Once serving, a later call returns true without binding, whatever host and port it is given.
    if (thread_.joinable())
        return true;
    host_ = host;
    if (port == 0) {
        // bind_to_any_port returns the chosen port, or a value not above 0 on failure.
        port_ = server_->bind_to_any_port(host);
        if (port_ <= 0)
            return false;
    } else {
        if (!server_->bind_to_port(host, port))
            return false;
        port_ = port;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // listen_after_bind runs on the new thread, so this polls up to 500 × 2 ms for the server to
    // report running before answering.
    for (int i = 0; i < 500 && !server_->is_running(); ++i) // bounded: up to 1 s
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return server_->is_running();
}

void SimSpeedServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock and then notified, so a paced upload waiting in sleepUntil wakes and
        // stops reading before the server is stopped and its thread joined.
        stopping_ = true;
    }
    stopping_cv_.notify_all();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::vector<SimSpeedServer::Request> SimSpeedServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so the caller can read it while handlers keep
    // appending.
    return requests_;
}

std::vector<SimSpeedServer::Transfer> SimSpeedServer::transfers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return transfers_;
}

void SimSpeedServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    transfers_.clear();
}
