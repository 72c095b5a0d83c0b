/*
 * Wraps cpp-httplib's plain or TLS server on a loopback port picked at bind time, running its
 * accept loop on one background thread. Every route added through get, post, put or del, and the
 * two regex routes added directly, goes through recorded, which logs the request under the mutex
 * before the handler runs; tests read that log with requests. stop sets a flag and wakes the
 * condition variable so that handlers blocked in waitFor return at once, then stops and joins the
 * server thread. installTestRoutes adds routes for delays, stalls, status codes, redirects, paced
 * downloads and echoes.
 */
#include "SimHttpServer.h"

#include "SimCertificate.h"

#include <algorithm>
#include <cctype>

std::string SimHttpServer::Request::header(const std::string& name) const
{
    // Header names compare without regard to case. The first match wins, and a missing header
    // gives an empty string.
    for (const auto& h : headers) {
        if (h.first.size() == name.size()
            && std::equal(h.first.begin(), h.first.end(), name.begin(),
                          [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); }))
            return h.second;
    }
    return std::string();
}

std::string SimHttpServer::Request::param(const std::string& name) const
{
    const auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

SimHttpServer::SimHttpServer(bool https)
    : https_(https)
{
    if (https_) {
        certificate_.reset(new SimCertificate);
        server_.reset(new httplib::SSLServer(certificate_->serverCert(), certificate_->serverKey()));
    } else {
        server_.reset(new httplib::Server);
    }
    server_->set_tcp_nodelay(true); // small answers must not wait for a delayed ACK
    // Idle keep-alive connections close after 2 s, and a read or write stalled for 10 s ends the
    // connection.
    server_->set_keep_alive_timeout(2);
    server_->set_read_timeout(10, 0);
    server_->set_write_timeout(10, 0);
}

SimHttpServer::~SimHttpServer()
{
    stop();
}

SimHttpServer::Handler SimHttpServer::recorded(Handler handler)
{
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Logged before the handler runs, so a request shows in requests() even while its
            // handler is still waiting.
            requests_.push_back(Request{req.method, req.path, req.params, req.headers, req.body});
        }
        handler(req, res);
    };
}

void SimHttpServer::get(const std::string& pattern, Handler handler) { server_->Get(pattern, recorded(std::move(handler))); }
void SimHttpServer::post(const std::string& pattern, Handler handler) { server_->Post(pattern, recorded(std::move(handler))); }
void SimHttpServer::put(const std::string& pattern, Handler handler) { server_->Put(pattern, recorded(std::move(handler))); }
void SimHttpServer::del(const std::string& pattern, Handler handler) { server_->Delete(pattern, recorded(std::move(handler))); }

bool SimHttpServer::start()
{
    // A joinable thread means start already succeeded, so a second call does nothing.
    if (thread_.joinable())
        return true;
    if (https_ && !certificate_->isValid())
        return false;
    // Binds to loopback only, on a port the system picks; baseUrl reports that port.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Ready once the accept loop runs; bounded.
    for (int i = 0; i < 500 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Polls up to 500 times every 2 ms, about 1 s, for the accept loop to run; false if it never
    // came up.
    return server_->is_running();
}

void SimHttpServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stopping_ is never cleared, so after stop every waitFor returns false at once.
        stopping_ = true;
    }
    stopping_cv_.notify_all();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string SimHttpServer::baseUrl() const
{
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string SimHttpServer::caPem() const
{
    return certificate_ ? certificate_->caPem() : std::string();
}

std::vector<SimHttpServer::Request> SimHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void SimHttpServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

size_t SimHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

bool SimHttpServer::waitFor(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // True when the whole duration passed, false when stop cut it short; handlers treat false as
    // the signal to abandon their response.
    return !stopping_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

namespace {

long paramLong(const httplib::Request& req, const char* name, long def)
{
    if (!req.has_param(name))
        return def;
    try {
        // std::stol reads a leading number, so "12abc" gives 12; text with no leading number, or a
        // number out of range, falls back to def.
        return std::stol(req.get_param_value(name));
    } catch (...) {
        return def;
    }
}

/// Byte i of every generated body, so clients can check what they got without a copy.
inline char patternByte(size_t i)
{
    // Lower-case letters from 7*i mod 26, shifted by one every 251 bytes so the run does not
    // simply repeat every 26 bytes: i = 0 gives 'a', 1 gives 'h', 251 gives 'q'.
    return static_cast<char>('a' + (i * 7 + i / 251) % 26);
}

std::string jsonEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace

// Test routes:
//   /delay?ms=N[&body=T]          answers T (default "ok") after N ms
//   /stall?head=N&ms=M&total=T    sends N bytes of the pattern, goes silent M ms, then sends the rest
//   /status/<code>                answers with that status and a small error page
//   /redirect?to=<path>           302 to the path; /redirect/<n> chains n redirects to /bytes?n=16
//   /bytes?n=N[&chunk=K][&pace_ms=P][&chunked=1]  N pattern bytes, K at a time, P ms between
//                                 chunks; chunked=1 sends no Content-Length
//   /echo                         any method: JSON of method, path, query, content type and body
void SimHttpServer::installTestRoutes()
{
    get("/delay", [this](const httplib::Request& req, httplib::Response& res) {
        waitFor(std::chrono::milliseconds(paramLong(req, "ms", 0)));
        res.set_content(req.has_param("body") ? req.get_param_value("body") : "ok", "text/plain");
    });

    get("/stall", [this](const httplib::Request& req, httplib::Response& res) {
        const size_t head = size_t(paramLong(req, "head", 16));
        const long ms = paramLong(req, "ms", 1000);
        // total is never below head. The defaults give 16 bytes, a 1 s pause, then 16 more.
        const size_t total = size_t(std::max(long(head), paramLong(req, "total", long(head) * 2)));
        auto stalled = std::make_shared<bool>(false);
        res.set_content_provider(total, "application/octet-stream",
            [this, head, ms, total, stalled](size_t offset, size_t, httplib::DataSink& sink) {
                // The first call, at offset 0, sends bytes up to head. The next call, at offset
                // head, waits once, and the shared flag keeps later calls from waiting again; it
                // then sends the rest up to total. A stop during the wait aborts the response.
                if (offset >= head && !*stalled) {
                    *stalled = true;
                    if (!waitFor(std::chrono::milliseconds(ms)))
                        return false;
                }
                const size_t end = offset < head ? head : total;
                std::string chunk(end - offset, '\0');
                for (size_t i = 0; i < chunk.size(); ++i)
                    chunk[i] = patternByte(offset + i);
                return sink.write(chunk.data(), chunk.size());
            });
    });

    server_->Get(R"(/status/(\d+))", recorded([](const httplib::Request& req, httplib::Response& res) {
        // Any code in the path is answered with that status and the same small HTML body.
        res.status = std::stoi(req.matches[1]);
        res.set_content("<html><body>error page</body></html>", "text/html");
    }));

    get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(req.has_param("to") ? req.get_param_value("to") : "/bytes?n=16");
    });
    server_->Get(R"(/redirect/(\d+))", recorded([](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        // /redirect/3 goes to /redirect/2, then /redirect/1, then /bytes?n=16, so n redirects in
        // all; 0 also goes straight to /bytes.
        res.set_redirect(n <= 1 ? "/bytes?n=16" : "/redirect/" + std::to_string(n - 1));
    }));

    get("/bytes", [this](const httplib::Request& req, httplib::Response& res) {
        const size_t total = size_t(std::max(0L, paramLong(req, "n", 1024)));
        // An n below 0 becomes 0 and a chunk below 1 becomes 1; the chunk size defaults to 256
        // KiB.
        const size_t chunkSize = size_t(std::max(1L, paramLong(req, "chunk", 256 * 1024)));
        const long pace = paramLong(req, "pace_ms", 0);
        // One buffer, refilled for every chunk.
        auto block = std::make_shared<std::string>();
        auto produce = [this, total, chunkSize, pace, block](size_t offset, httplib::DataSink& sink) {
            // The pause comes between chunks, never before the first; n=1000 with chunk=300 sends
            // 300, 300, 300 and 100 bytes.
            if (pace > 0 && offset > 0 && !waitFor(std::chrono::milliseconds(pace)))
                return false;
            const size_t n = std::min(chunkSize, total - offset);
            block->resize(n);
            for (size_t i = 0; i < n; ++i)
                (*block)[i] = patternByte(offset + i);
            return sink.write(block->data(), n);
        };
        if (req.has_param("chunked")) {
            // No Content-Length: the client learns the size only at the end.
            res.set_chunked_content_provider("application/octet-stream",
                [produce, total](size_t offset, httplib::DataSink& sink) {
                    // The chunked provider is called once more after the last byte and must end
                    // the stream itself with done().
                    if (offset >= total) {
                        sink.done();
                        return true;
                    }
                    return produce(offset, sink);
                });
        } else {
            res.set_content_provider(total, "application/octet-stream",
                [produce](size_t offset, size_t, httplib::DataSink& sink) { return produce(offset, sink); });
        }
    });

    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        // Query parameters appear in httplib's order; only GET and POST reach this echo.
        std::string json = "{\"method\":\"" + jsonEscape(req.method) + "\",\"path\":\"" + jsonEscape(req.path)
            + "\",\"content_type\":\"" + jsonEscape(req.get_header_value("Content-Type")) + "\",\"query\":{";
        bool first = true;
        for (const auto& p : req.params) {
            json += (first ? "\"" : ",\"") + jsonEscape(p.first) + "\":\"" + jsonEscape(p.second) + "\"";
            first = false;
        }
        json += "},\"body\":\"" + jsonEscape(req.body) + "\"}";
        res.set_content(json, "application/json");
    };
    get("/echo", echo);
    post("/echo", echo);
}

/// Byte i of the bodies that /bytes and /stall send (for checking a download without a copy).
char SimHttpPatternByte(size_t i)
{
    // Lets clients outside this file rebuild the expected body byte by byte.
    return patternByte(i);
}
