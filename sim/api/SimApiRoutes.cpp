// The endpoints of the simulated platform API and how each answers.
#include "SimApiServer.h"

#include "SimCaptchaProof.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Success envelope {code:0, message:"ok"}; data is added only when it is given and not null, so
// Ok() has no data member.
QJsonObject Ok(const QJsonValue& data = QJsonValue())
{
    QJsonObject answer{{QStringLiteral("code"), 0}, {QStringLiteral("message"), QStringLiteral("ok")}};
    if (!data.isUndefined() && !data.isNull())
        answer.insert(QStringLiteral("data"), data);
    return answer;
}

// Failure envelope with only the numeric code and the message, never a data member.
QJsonObject Fail(int code, const QString& message)
{
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

// Two random 64-bit values in hex without zero padding, so a token is between 2 and 32 characters
// long.
QString NewToken()
{
    return QString::number(QRandomGenerator::global()->generate64(), 16)
        + QString::number(QRandomGenerator::global()->generate64(), 16);
}

// Parses a url-encoded body into name/value pairs; when a name occurs twice, Field below returns
// whichever match find() gives.
httplib::Params FormFields(const std::string& body)
{
    httplib::Params fields;
    httplib::detail::parse_query_text(body, fields);
    return fields;
}

// A missing field yields a null QString, which counts as empty and compares equal to an empty
// string.
QString Field(const httplib::Params& fields, const char* name)
{
    const auto it = fields.find(name);
    return it == fields.end() ? QString() : Q(it->second);
}

// A prefix test: a Content-Type with a charset parameter after the media type still counts as a
// form, but a different letter case does not.
bool IsForm(const SimApiServer::Request& r)
{
    return r.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0;
}

} // namespace

void SimApiServer::install()
{
    // --- Login ---------------------------------------------------------------------------------
    route("POST", "/auth/user.login", [this](const Request& r) {
        const httplib::Params form = FormFields(r.body);
        // The mere presence of the vlnewclient header, whatever its value, selects the captcha
        // login path.
        const bool captcha = !r.header("vlnewclient").empty();
        // The body must be url-encoded, and one of the two client headers must be vl_tool.
        if (!IsForm(r) || (r.header("vlclient") != "vl_tool" && r.header("vlnewclient") != "vl_tool"))
            return Fail(kBadLogin, QStringLiteral("客户端不支持"));
        // A captcha login is signed when the client still has a session; a first sign-in has none.
        if (captcha && r.hasParam("sid") && !signedIn(r))
            return notLoggedIn();
        const QString account = Field(form, "account");
        // Held to the end of the handler, covering the lockout lists, issued challenges,
        // wrong-password counts, room_ and the login counter.
        std::lock_guard<std::mutex> lock(mutex_);
        auto has = [](const std::vector<QString>& list, const QString& value) {
            return std::find(list.begin(), list.end(), value) != list.end();
        };
        // A locked account is refused before any captcha or password check, so even the right
        // password is rejected.
        if (has(locked_accounts_, account))
            return Fail(kLocked, QStringLiteral("账号已被锁定，请30分钟后再试"));
        if (captcha) {
            // The challenge must be one this platform issued and not yet used; validate and seccode
            // must be what the vendor gives for it.
            const QString challenge = Field(form, "geetest_challenge");
            // Validate and Seccode are computed even for an empty or unknown challenge; good still
            // requires the challenge to be non-empty and issued.
            const auto issued = std::find(challenges_.begin(), challenges_.end(), challenge);
            const QString validate = SimCaptchaProof::Validate(captcha_key_, challenge);
            const bool good = !challenge.isEmpty() && issued != challenges_.end()
                              && Field(form, "geetest_validate") == validate
                              && Field(form, "geetest_seccode") == SimCaptchaProof::Seccode(validate);
            // The issued challenge is spent whether or not the proof was right, so a failed
            // attempt needs a fresh challenge from the challenge route.
            if (issued != challenges_.end())
                challenges_.erase(issued);
            if (!good)
                return Fail(kBadCaptcha, QStringLiteral("验证失败，请重新验证"));
        } else if (has(captcha_accounts_, account) || wrong_passwords_[account] >= kCaptchaAfter) {
            return Fail(kBadCaptcha, QStringLiteral("请完成验证"));
        }
        // A wrong password counts against the given account name, even an unknown one; reaching
        // kLockAfter adds the name to locked_accounts_ once.
        if (account != room_.account || Field(form, "password") != room_.password) {
            if (++wrong_passwords_[account] >= kLockAfter && !has(locked_accounts_, account))
                locked_accounts_.push_back(account);
            return Fail(kBadLogin, QStringLiteral("账号或密码错误"));
        }
        // Success clears the wrong-password count and replaces the token with a fresh one.
        wrong_passwords_.erase(account);
        room_.token = NewToken();
        ++logins_;
        return Ok(room_.UserObject());
    });
    route("GET", "/user/user.info", [this](const Request& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the stored third-party sid signs in here; on success it rotates the token and
        // counts as a login, just as user.login does.
        if (r.header("vlclient") != "vl_tool" || Q(r.param("sid")) != room_.thirdPartySid)
            return Fail(kNotLoggedIn, QStringLiteral("登录已失效，请重新登录"));
        room_.token = NewToken();
        ++logins_;
        return Ok(room_.UserObject());
    });
    route("GET", "/auth/user.geetest_str", [this](const Request&) {
        // A fresh challenge each time; the captcha service's answer is flat, not under "data".
        const QString challenge = QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, QLatin1Char('0'))
                                  + QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
        std::lock_guard<std::mutex> lock(mutex_);
        challenges_.push_back(challenge);
        // Only the 64 most recent challenges stay valid; the oldest is dropped first.
        if (challenges_.size() > 64)
            challenges_.erase(challenges_.begin());
        return QJsonObject{{QStringLiteral("success"), 1},
                           {QStringLiteral("gt"), QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0")},
                           {QStringLiteral("challenge"), challenge}};
    });

    // --- Version check, statistics, configuration -------------------------------------------------
    auto version = [this](bool beta) {
        // Both version routes share this handler, and beta selects which stored version counts as
        // latest. type is the regex capture, and update is 1 whenever the posted version differs
        // from latest, whether lower or higher.
        return [this, beta](const Request& r) {
            const QString current = Field(FormFields(r.body), "version");
            std::lock_guard<std::mutex> lock(mutex_);
            const QString latest = beta ? beta_version_ : latest_version_;
            return Ok(QJsonObject{{QStringLiteral("type"), Q(r.matches.size() > 1 ? r.matches[1] : std::string())},
                                  {QStringLiteral("version"), latest},
                                  {QStringLiteral("update"), current != latest ? 1 : 0},
                                  {QStringLiteral("url"), Q(baseUrl()) + QLatin1String("/download/VelmarSetup.exe")},
                                  {QStringLiteral("desc"), QStringLiteral("修复了一些问题")}});
        };
    };
    route("POST", R"(/static/v2\.1/apps/tools/(.+)/version\.json)", version(false));
    route("POST", R"(/api/static/v2\.1/apps/tools/(.+)/version\.json)", version(true));
    // Statistics calls arrive at the root path with c=api, a=appLog and any non-empty etype; they
    // are answered with the configured statis_answer_ as it stands.
    route("GET", "/", [this](const Request& r) {
        if (r.param("c") != "api" || r.param("a") != "appLog" || r.param("etype").empty())
            return Fail(404, QStringLiteral("not found"));
        std::lock_guard<std::mutex> lock(mutex_);
        return statis_answer_;
    });
    route("GET", "/velmar_tool/config_file/gameCaptureConfig", [](const Request&) {
        return Ok(QJsonObject{
            {QStringLiteral("compatible"), QJsonArray{QStringLiteral("game_a.exe"), QStringLiteral("game_b.exe")}},
            {QStringLiteral("blacklist"), QJsonArray{QStringLiteral("launcher.exe")}}});
    });

    // --- Feedback and uploads ----------------------------------------------------------------------
    route("POST", "/public/suggest.save", [this](const Request& r) {
        if (!signedIn(r))
            return notLoggedIn();
        const httplib::Params form = FormFields(r.body);
        // Feedback must be a url-encoded form with type 6 and non-empty content; any failure gets
        // code 1.
        if (!IsForm(r) || Field(form, "type") != QLatin1String("6") || Field(form, "content").isEmpty())
            return Fail(1, QStringLiteral("反馈内容不能为空"));
        std::lock_guard<std::mutex> lock(mutex_);
        return Ok(QJsonObject{{QStringLiteral("id"), ++feedback_count_}});
    });
    route("POST", "/user/widget.upload", [this](const Request& r) {
        if (!signedIn(r))
            return notLoggedIn();
        // Multipart parts: file must carry a filename, and identity's content must be the quoted
        // string "suggest", quotes included.
        const auto file = r.files.find("file");
        const auto identity = r.files.find("identity");
        if (file == r.files.end() || file->second.filename.empty() || identity == r.files.end()
            || identity->second.content != "\"suggest\"")
            return Fail(1, QStringLiteral("上传失败"));
        std::lock_guard<std::mutex> lock(mutex_);
        // The upload counter is shared with cover images, so URLs count up across both routes: a
        // first upload ends in /uploads/1/<name>, and a cover sent after it ends in
        // /covers/2.<ext>.
        return Ok(QJsonObject{{QStringLiteral("url"), Q(baseUrl()) + QStringLiteral("/uploads/%1/").arg(++upload_count_)
                                                          + Q(file->second.filename)},
                              {QStringLiteral("size"), int(file->second.content.size())}});
    });
    route("POST", "/anchor/videos.uploadVideoImg", [this](const Request& r) {
        if (!signedIn(r))
            return notLoggedIn();
        const httplib::Params form = FormFields(r.body);
        // fromBase64 in its default mode skips invalid characters, so only an empty decoded image
        // is refused.
        const QByteArray image = QByteArray::fromBase64(Field(form, "file").toLatin1());
        if (image.isEmpty() || Field(form, "fileExt").isEmpty())
            return Fail(1, QStringLiteral("上传失败"));
        std::lock_guard<std::mutex> lock(mutex_);
        return Ok(QJsonObject{{QStringLiteral("url"), Q(baseUrl()) + QStringLiteral("/covers/%1.").arg(++upload_count_)
                                                          + Field(form, "fileExt")},
                              {QStringLiteral("size"), image.size()}});
    });

    // --- The streamer's room -------------------------------------------------------------------------
    route("GET", "/anchor/anchor.applyStatus", [this](const Request& r) {
        return signedIn(r) ? Ok(QJsonObject{{QStringLiteral("status"), 1}}) : notLoggedIn();
    });
    route("GET", "/anchor/cover.isupload", [this](const Request& r) {
        return signedIn(r) ? Ok(QJsonObject{{QStringLiteral("isupload"), 1}}) : notLoggedIn();
    });
    route("POST", "/anchor/live_user.editinfo", [this](const Request& r) {
        if (!signedIn(r))
            return notLoggedIn();
        const httplib::Params form = FormFields(r.body);
        const QString title = Field(form, "title");
        if (title.isEmpty())
            return Fail(1, QStringLiteral("标题不能为空"));
        std::lock_guard<std::mutex> lock(mutex_);
        room_.title = title;
        // A gameId that is missing or not a number becomes 0 through toInt.
        room_.gameId = Field(form, "gameId").toInt();
        return Ok();
    });
    route("GET", "/anchor/live_user.startlive", [this](const Request& r) {
        const bool in = signedIn(r);
        // The call is recorded before the sign-in check, so refused start, stop and result calls
        // are recorded too.
        recordLiveCall("startlive", r, in);
        if (!in)
            return notLoggedIn();
        if (r.param("source") != "live_tool")
            return Fail(1, QStringLiteral("来源错误"));
        // A fresh key per show, from the system's generator: whoever saw an older one cannot push.
        quint32 words[kStreamKeyBytes / 4];
        QRandomGenerator::system()->fillRange(words);
        // The random words are hex-encoded as raw bytes, giving twice sizeof words characters.
        const QByteArray key = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
        LiveIngest ingest;
        QJsonObject data;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            room_.live = true;
            // publishUrl is kept as an integer; a missing or non-numeric value becomes 0.
            room_.publishUrl = Q(r.param("publishUrl")).toInt();
            // The ingest settings are copied under the lock, so keyIssued is called below only
            // after the lock is released.
            ingest = live_ingest_;
            data = QJsonObject{{QStringLiteral("roomId"), room_.roomId},
                               {QStringLiteral("videoId"), room_.videoId},
                               {QStringLiteral("publishUrl"), room_.publishUrl},
                               {QStringLiteral("push"), QJsonObject{{QStringLiteral("url"), ingest.appUrl},
                                                                    {QStringLiteral("key"), QString::fromLatin1(key)},
                                                                    {QStringLiteral("tunnel"), ingest.tunnel}}}};
        }
        // The ingest receives the new key before the client receives the answer carrying it.
        if (ingest.keyIssued)
            ingest.keyIssued(key);
        return Ok(data);
    });
    route("GET", "/anchor/live_user.stoplive", [this](const Request& r) {
        const bool in = signedIn(r);
        recordLiveCall("stoplive", r, in);
        if (!in)
            return notLoggedIn();
        LiveIngest ingest;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            room_.live = false;
            ingest = live_ingest_;
        }
        // On stop, keyIssued receives an empty byte array in place of a key.
        if (ingest.keyIssued)
            ingest.keyIssued(QByteArray());
        // Stop answers only {code:0}, without the message that Ok() adds.
        return QJsonObject{{QStringLiteral("code"), 0}};
    });
    route("GET", "/anchor/live_user.liveresult", [this](const Request& r) {
        const bool in = signedIn(r);
        recordLiveCall("liveresult", r, in);
        return in ? Ok() : notLoggedIn();
    });
    route("POST", "/public/room.viewer", [this](const Request& r) {
        if (!signedIn(r))
            return notLoggedIn();
        const int uid = Field(FormFields(r.body), "uid").toInt();
        std::lock_guard<std::mutex> lock(mutex_);
        // A uid that is missing or not a number is 0, which matches only a room whose uid is 0.
        if (uid != room_.uid)
            return Fail(kNoSuchRoom, QStringLiteral("用户不存在"));
        return Ok(QJsonObject{{QStringLiteral("gid"), room_.gid},
                              {QStringLiteral("sid"), room_.chatSid},
                              {QStringLiteral("timestamp"), room_.timestamp}});
    });
    route("GET", R"(/user/block\.list/(-?\d+)/(\d+)-(\d+)\.json)", [this](const Request& r) {
        if (!signedIn(r))
            return notLoggedIn();
        // The path numbers are room id, page size and page, with size and page clamped to at least
        // 1; /user/block.list/7/20-2.json gives blocks 20 to 39 (0-based) of room 7.
        const int roomid = Q(r.matches[1]).toInt();
        const int size = qMax(1, Q(r.matches[2]).toInt());
        const int page = qMax(1, Q(r.matches[3]).toInt());
        std::lock_guard<std::mutex> lock(mutex_);
        if (roomid != room_.roomId)
            return Fail(kNoSuchRoom, QStringLiteral("房间不存在"));
        // A page past the end gives an empty array, while cnt below is always the total count.
        const QJsonArray pageOf = QJsonArray::fromVariantList(
            room_.blocks.toVariantList().mid((page - 1) * size, size));
        return Ok(QJsonObject{{QStringLiteral("cnt"), room_.blocks.size()}, {QStringLiteral("blocks"), pageOf}});
    });
    route("GET", "/user/log.giftget", [this](const Request& r) {
        if (!signedIn(r))
            return notLoggedIn();
        const QDate from = QDate::fromString(Q(r.param("stime")), QStringLiteral("yyyy-MM-dd"));
        const QDate to = QDate::fromString(Q(r.param("etime")), QStringLiteral("yyyy-MM-dd"));
        if (!from.isValid() || !to.isValid())
            return Fail(1, QStringLiteral("日期错误"));
        // nums and start are clamped to 0 or more; nums 0 gives an empty logs array, but cnt still
        // counts every entry in range.
        const int nums = qMax(0, Q(r.param("nums")).toInt());
        const int start = qMax(0, Q(r.param("start")).toInt());
        std::lock_guard<std::mutex> lock(mutex_);
        QJsonArray logs;
        int matching = 0;
        // Entries are filtered by the day of their dateline, both ends inclusive; logs takes up to
        // nums matches starting from the start-th one, counted from 0.
        for (const QJsonValue& v : qAsConst(room_.giftLog)) {
            const QDate day = QDateTime::fromString(v.toObject().value(QStringLiteral("dateline")).toString(),
                                                    QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                  .date();
            if (day < from || day > to)
                continue;
            if (matching >= start && logs.size() < nums)
                logs.append(v);
            ++matching;
        }
        return Ok(QJsonObject{{QStringLiteral("cnt"), matching}, {QStringLiteral("logs"), logs}});
    });

    // --- Public room data ----------------------------------------------------------------------------
    route("GET", R"(/static/v2\.1/room/(-?\d+)\.json)", [this](const Request& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        return Q(r.matches[1]).toInt() == room_.roomId ? room_.RoomAnswer() : Fail(kNoSuchRoom, QStringLiteral("房间不存在"));
    });
    route("GET", R"(/static/v2\.1/room/user/(-?\d+)\.json)", [this](const Request& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        return Q(r.matches[1]).toInt() == room_.uid ? room_.RoomAnswer() : Fail(kNoSuchRoom, QStringLiteral("房间不存在"));
    });
    // Decoded path: a domain may hold any character, "/" included, once it was percent-encoded.
    route("GET", R"(/static/v2\.1/room/domain/(.+)\.json)", [this](const Request& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The decoded domain is compared with room_.domain exactly, letter case included.
        return Q(r.matches[1]) == room_.domain ? room_.RoomAnswer() : Fail(kNoSuchRoom, QStringLiteral("房间不存在"));
    });
    route("GET", R"(/static/v2\.2/gifts/(-?\d+)\.json)", [this](const Request& r) {
        std::lock_guard<std::mutex> lock(mutex_);
        return Q(r.matches[1]).toInt() == room_.roomId ? room_.GiftAnswer() : Fail(kNoSuchRoom, QStringLiteral("房间不存在"));
    });
    route("GET", "/static/v2.2/game/lists/1/app.json", [](const Request&) {
        QJsonArray games;
        const char* const names[] = {"英雄联盟", "绝地求生", "主机游戏", "单机热游", "户外", "星秀", "我的世界"};
        int id = 1;
        // Game ids run from 1 to 7 in the order of the names.
        for (const char* name : names)
            games.append(QJsonObject{{QStringLiteral("gameId"), id++}, {QStringLiteral("name"), QString::fromUtf8(name)}});
        return Ok(games);
    });
    route("GET", "/static/v2.2/video/cat.json", [this](const Request& r) {
        // Unlike the other static lists, the video categories require a signed-in request.
        if (!signedIn(r))
            return notLoggedIn();
        return Ok(QJsonArray{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("精彩集锦")}},
                             QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("教学攻略")}}});
    });
    route("GET", "/static/v2.1/ads/new/vororiru-login/1/0/0.json", [this](const Request&) {
        return Ok(QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("新人主播扶持计划")},
                                         {QStringLiteral("img"), Q(baseUrl()) + QLatin1String("/ads/1.png")},
                                         {QStringLiteral("url"), Q(baseUrl()) + QLatin1String("/site/ads/1")}}});
    });

    // Everything else is recorded and answered 404, as the platform's front end does.
    route("GET", ".*", nullptr);
    route("POST", ".*", nullptr);
}
