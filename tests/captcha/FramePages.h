#pragma once

// A host of pages with frames, on loopback, for what a captcha page may embed. Every host serves the
// same pages; two hosts are two origins (their ports differ), so a frame of one inside a page of the
// other is a cross-origin sub-frame, as a vendor's widget from another host would be.
//
//   /outer.html   an empty page that collects what its frames report: each message a frame posts
//                 is kept in window.reports and counted in the title ("reports <n>"), so a test
//                 waits for titleChanged instead of polling; addFrame(src) and addSrcdocFrame(html)
//                 put a frame in, sendToFrames(text) posts `text` to every frame.
//   /inner.html   reports at once where it runs and whether the page's web channel transport
//                 (qt.webChannelTransport) is there, and whether its parent's is within reach; with a
//                 transport it opens the channel, lists its objects and calls
//                 JSInterface.gtCallBack("1", "from a sub-frame", ""), then reports again. On the
//                 message "click" it clicks its link to the path given as ?link= (a user's click).
//   /target.html  reports "target" (a frame's link was followed inside the frame).
//   /qwebchannel.js  Qt's own copy.

#include "SimHttpServer.h"

#include <QFile>
#include <QString>
#include <QWebChannel>

#include <string>
#include <vector>

class FramePages {
public:
    FramePages()
    {
        (void)QWebChannel::staticMetaObject.className(); // keeps the library with qwebchannel.js loaded
        QFile js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (js.open(QIODevice::ReadOnly))
            web_channel_js_ = js.readAll().toStdString();
        Serve("/outer.html", kOuter);
        Serve("/inner.html", kInner);
        Serve("/target.html", kTarget);
        server_.get("/qwebchannel.js", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(web_channel_js_, "application/javascript; charset=utf-8");
        });
    }

    bool start() { return !web_channel_js_.empty() && server_.start(); }

    /// "127.0.0.1:<port>", the form a captcha host setting takes.
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(server_.port()); }
    /// http://127.0.0.1:<port><path>
    QString Url(const char* path) const { return QString::fromStdString(server_.baseUrl()) + QLatin1String(path); }

    /// How many requests for `path` arrived.
    int RequestsTo(const std::string& path) const
    {
        int n = 0;
        for (const SimHttpServer::Request& r : server_.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

private:
    void Serve(const char* path, const char* html)
    {
        server_.get(path, [html](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html; charset=utf-8");
        });
    }

    static constexpr const char* kOuter = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>reports 0</title></head><body>
<script>
window.reports = [];
window.addEventListener('message', function (e) {
    window.reports.push(String(e.data));
    document.title = 'reports ' + window.reports.length;
});
window.addFrame = function (src) {
    var f = document.createElement('iframe');
    f.src = src;
    document.body.appendChild(f);
    return true;
};
window.addSrcdocFrame = function (html) {
    var f = document.createElement('iframe');
    f.srcdoc = html;
    document.body.appendChild(f);
    return true;
};
window.sendToFrames = function (text) {
    for (var i = 0; i < window.frames.length; ++i)
        window.frames[i].postMessage(text, '*');
    return window.frames.length;
};
</script></body></html>)";

    static constexpr const char* kInner = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><script src="qwebchannel.js"></script></head><body>
<a id="link" href="#">link</a>
<script>
(function () {
    var link = new URLSearchParams(location.search).get('link');
    if (link)
        document.getElementById('link').href = link;
    var report = { where: location.origin, transport: typeof qt === 'object' && !!qt && !!qt.webChannelTransport };
    try {
        report.parentTransport = !!(window.parent.qt && window.parent.qt.webChannelTransport);
    } catch (e) {
        report.parentTransport = 'denied';
    }
    parent.postMessage('inner ' + JSON.stringify(report), '*');
    if (report.transport) {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            var objects = Object.keys(channel.objects);
            if (channel.objects.JSInterface)
                channel.objects.JSInterface.gtCallBack('1', 'from a sub-frame', '');
            parent.postMessage('channel ' + JSON.stringify(objects), '*');
        });
    }
    window.addEventListener('message', function (e) {
        if (e.data === 'click')
            document.getElementById('link').click();
    });
})();
</script></body></html>)";

    static constexpr const char* kTarget = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<script>parent.postMessage('target', '*');</script>
</body></html>)";

    SimHttpServer server_;
    std::string web_channel_js_;
};
