/*
 * Builds each platform request as a VelmarRequest (network request, body, POST flag, time-out) in
 * VelmarHttpAPI::Requests, and wraps each one in a blocking Http_ function that hands it to
 * VelmarHttpManager::Run. Addresses are read from the shared VelmarBaseDataCenter members, so a
 * request reflects the session token and base addresses at the moment it is built. Signed calls go
 * through SignedUrl, which appends the token and version; further query fields are then joined
 * with "&". Every value placed into an address or a form body passes through Enc first.
 */
#include "VelmarHttpAPI.h"

#include "JsonReaders.h"
#include "VelmarApiSettings.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarHttpManager.h"
#include "VelmarRequest.h"

#include <QDateTime>

namespace {

// Given in milliseconds; this is the time-out of every request here except GameCaptureConfig,
// which uses 5000.
constexpr int kTimeout = 10000;
const char kFormType[] = "application/x-www-form-urlencoded";

using Data = VelmarBaseDataCenter;

/// UTF-8 bytes percent-encoded; letters, digits and "-._~" stay.
QByteArray Enc(const QString& text)
{
    // With no exclusions, toPercentEncoding keeps only letters, digits and "-._~". For example, "a
    // b&c" becomes "a%20b%26c", so a value cannot add a field to a form or a query.
    return text.toUtf8().toPercentEncoding();
}

/// The same, as text to put into an address.
QString EncText(const QString& text)
{
    // Percent-encoded output is pure ASCII, so fromLatin1 maps it one to one.
    return QString::fromLatin1(Enc(text));
}

QString Num(qint64 n)
{
    return QString::number(n);
}

QNetworkRequest RequestFor(const QString& url)
{
    // TolerantMode keeps the %-escapes built here and corrects common mistakes such as bare spaces
    // instead of marking the address invalid.
    return QNetworkRequest(QUrl(url, QUrl::TolerantMode));
}

// Only the request and time-out are filled here; MakePost then adds the body and sets post.
VelmarRequest Make(QNetworkRequest request, int timeout = kTimeout)
{
    VelmarRequest out;
    out.request = std::move(request);
    out.timeout_ms = timeout;
    return out;
}

VelmarRequest MakePost(QNetworkRequest request, QByteArray body, int timeout = kTimeout)
{
    VelmarRequest out = Make(std::move(request), timeout);
    out.body = std::move(body);
    out.post = true;
    return out;
}

// Login requests take the full address as given instead of going through
// VelmarHttpManager::RequestFor. The name of the client header differs between the plain login and
// the captcha login.
QNetworkRequest LoginRequest(const QString& url, const char* clientHeader)
{
    QNetworkRequest request = RequestFor(url);
    request.setRawHeader(clientHeader, "vl_tool");
    request.setRawHeader("Content-Type", kFormType);
    return request;
}

QByteArray LoginBody(const QString& account, const QString& password)
{
    // Both values are encoded, so an "&" or "=" in a password stays inside its field. For example,
    // account "a@b" gives "account=a%40b&password=...".
    return "account=" + Enc(account) + "&password=" + Enc(password);
}

/// A form POST to `url`, completed with the API base as VelmarHttpManager::Velmar_Post does.
VelmarRequest FormPost(const QString& url, const QByteArray& body)
{
    // The builders below pass in both relative paths such as "public/suggest.save" and full signed
    // addresses.
    QNetworkRequest request = VelmarHttpManager::RequestFor(url, Data::http_base_url_);
    // The typed header sets the same Content-Type value that LoginRequest sets as a raw header.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromLatin1(kFormType));
    return MakePost(request, body);
}

/// A GET of `url`, completed with the API base as VelmarHttpManager::Velmar_Get does.
VelmarRequest Get(const QString& url, int timeout = kTimeout)
{
    return Make(VelmarHttpManager::RequestFor(url, Data::http_base_url_), timeout);
}

/// A file name as it may stand between the double quotes of a multipart header: quotes and line
/// breaks are escaped the way browsers do, so no name can end the header early.
QByteArray QuotedFileName(const QString& fileName)
{
    QByteArray name = fileName.toUtf8();
    // For example, a"b.png becomes a%22b.png. A raw quote would close the filename value early,
    // and a CR or LF would start a new header line.
    name.replace('"', "%22");
    name.replace('\r', "%0D");
    name.replace('\n', "%0A");
    return name;
}

} // namespace

namespace VelmarHttpAPI {

QString SignedUrl(QString path)
{
    // Login_Geetest tests the token itself before calling this, so it never uses the empty result.
    if (Data::token_.isEmpty())
        return QString();
    // For example, path "anchor/cover.isupload" with token "t k" and version "1.0" gives the API
    // base, then "anchor/cover.isupload?sid=t%20k&publisher=1&ver=1.0".
    return VelmarHttpManager::CompleteUrl(path, Data::http_base_url_) + QLatin1String("?sid=") + EncText(Data::token_)
        + QLatin1String("&publisher=1&ver=") + EncText(Data::version_);
}

namespace Requests {

VelmarRequest Login(QString account, QString password)
{
    // The address is joined directly from the API base and the path and is never signed; the
    // request carries the client header "vlclient".
    return MakePost(LoginRequest(Data::http_base_url_ + QLatin1String("auth/user.login"), "vlclient"),
                    LoginBody(account, password));
}

VelmarRequest Login_Geetest(QString account, QString password, QJsonObject captcha)
{
    // Captcha fields missing from the object are sent with empty values rather than left out.
    const QByteArray body = LoginBody(account, password)
        + "&geetest_challenge=" + Enc(GetJsonString(captcha, QStringLiteral("geetest_challenge"), QString()))
        + "&geetest_seccode=" + Enc(GetJsonString(captcha, QStringLiteral("geetest_seccode"), QString()))
        + "&geetest_validate=" + Enc(GetJsonString(captcha, QStringLiteral("geetest_validate"), QString()));
    // Signed when a session exists (a captcha asked for again within a session). A first sign-in has
    // no session yet, and a signed address without one is empty: the request goes to the plain address.
    const QString plain = Data::http_base_url_ + QLatin1String("auth/user.login");
    const QString url = Data::token_.isEmpty() ? plain : SignedUrl(plain);
    // The captcha login sends the client header "vlnewclient" instead of "vlclient".
    return MakePost(LoginRequest(url, "vlnewclient"), body);
}

VelmarRequest Login_Third(QString sid)
{
    // The query carries the handed-over sid, not token_.
    const QString url = Data::http_base_url_ + QLatin1String("user/user.info?sid=") + EncText(sid);
    return Make(LoginRequest(url, "vlclient"));
}

VelmarRequest Geetest_Info()
{
    // Get completes this relative path with the API base.
    return Get(QStringLiteral("auth/user.geetest_str"));
}

VelmarRequest CheckVersion(QString version, QString type, bool beta)
{
    // The {type} placeholder is replaced by the encoded type; for example, type "win" gives
    // "static/v2.1/apps/tools/win/version.json".
    QString path = QStringLiteral("static/v2.1/apps/tools/{type}/version.json");
    path.replace(QLatin1String("{type}"), EncText(type));
    // Both bases end with "/" and the path has none in front, so plain joining gives exactly one
    // slash. The beta base is read fresh from the settings on each call.
    const QString url = beta ? VelmarApiSettings::BetaApiBaseUrl() + path : Data::http_base_url_ + path;
    return FormPost(url, "version=" + Enc(version));
}

VelmarRequest DataStatis(int roomid, int uid, int gid, QString etype)
{
    // The statistics address already ends in a query, so fields are joined with "&". Numbers need
    // no encoding but etype does; for example, 5, 7, 0 and "start" add
    // "&roomid=5&uid=7&gid=0&etype=start".
    const QString url = VelmarApiSettings::StatisUrl() + QLatin1String("&roomid=") + Num(roomid)
        + QLatin1String("&uid=") + Num(uid) + QLatin1String("&gid=") + Num(gid) + QLatin1String("&etype=")
        + EncText(etype);
    // This uses plain RequestFor because the statistics address is already complete and is on its
    // own host, not the API base.
    return Make(RequestFor(url));
}

VelmarRequest FeedBack(QString content, QString attachment, QString contact, QString os, QString appVer, QString ip)
{
    // One pass over the template, so a "%2" inside os cannot pull in the address.
    const QString env = QStringLiteral("{ \"os\": \"%1\", \"ip\": \"%2\",\"appVer\": \"%3\" } ").arg(os, ip, appVer);
    // Type is always 6 and publisher always 128. The JSON env text is sent as one encoded field,
    // so its quotes and braces reach the server intact.
    const QByteArray body = "type=" + QByteArray::number(6) + "&publisher=128" + "&env=" + Enc(env)
        + "&content=" + Enc(content) + "&contact=" + Enc(contact) + "&attachment=" + Enc(attachment);
    return FormPost(SignedUrl(QStringLiteral("public/suggest.save")), body);
}

VelmarRequest FeedBack_Img(QString fileName, QByteArray data)
{
    // The same boundary text opens each part, closes the body with a trailing "--" and is named in
    // the Content-Type header below, so all three uses must match.
    static const QByteArray boundary = "AhpjlzTeieSwha";
    QByteArray body;
    // The extra 256 bytes cover the headers and boundaries around the data, so the appends mostly
    // avoid reallocating.
    body.reserve(data.size() + 256);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + QuotedFileName(fileName) + "\"\r\n";
    body += "\r\n";
    body += data + "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"identity\"\r\n";
    body += "\r\n";
    // The identity field's value includes the double quotes themselves.
    body += "\"suggest\"\r\n";
    body += "--" + boundary + "--\r\n";

    // SignedUrl already gives a full address, so plain RequestFor is enough here.
    QNetworkRequest request = RequestFor(SignedUrl(QStringLiteral("user/widget.upload")));
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    return MakePost(request, body);
}

VelmarRequest GameCaptureConfig()
{
    // The current seconds since the epoch form the query, so fetches made a second or more apart
    // never share an address; for example, at 1700000000 the path ends "?1700000000".
    const QString path =
        QStringLiteral("/velmar_tool/config_file/gameCaptureConfig?%1").arg(QDateTime::currentSecsSinceEpoch());
    // This uses the download host rather than the API base, with 5000 ms instead of kTimeout.
    return Make(VelmarHttpManager::RequestFor(path, Data::download_base_url_), 5000);
}

VelmarRequest GetAuditeState()
{
    return Get(SignedUrl(QStringLiteral("anchor/anchor.applyStatus")));
}

VelmarRequest GetBlockList(int roomid, int pagecount, int page)
{
    // Each placeholder is replaced by its number; for example, room 12 with 20 items per page and
    // page 3 gives "user/block.list/12/20-3.json".
    QString path = QStringLiteral("user/block.list/{roomid}/{pagecount}-{page}.json");
    path.replace(QLatin1String("{roomid}"), Num(roomid));
    path.replace(QLatin1String("{pagecount}"), Num(pagecount));
    path.replace(QLatin1String("{page}"), Num(page));
    return Get(SignedUrl(path));
}

VelmarRequest GetCoverStatus()
{
    return Get(SignedUrl(QStringLiteral("anchor/cover.isupload")));
}

VelmarRequest GetLiveClassify()
{
    // Unsigned static resources like this one need no session, so they can be fetched before
    // login.
    return Get(QStringLiteral("static/v2.2/game/lists/1/app.json"));
}

VelmarRequest GetLoginAds()
{
    return Get(QStringLiteral("static/v2.1/ads/new/vororiru-login/1/0/0.json"));
}

VelmarRequest GetReceiveGiftList(QDate stime, QDate etime, int nums, int start)
{
    // Dates are written as yyyy-MM-dd after the signed query. An invalid QDate gives empty text,
    // so its field is sent empty.
    const QString url = SignedUrl(QStringLiteral("user/log.giftget")) + QLatin1String("&stime=")
        + stime.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1String("&etime=")
        + etime.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1String("&nums=") + Num(nums)
        + QLatin1String("&start=") + Num(start);
    return Get(url);
}

VelmarRequest GetRoomDanmuInfo(int uid)
{
    // The user id goes in the form body, not in the address.
    return FormPost(SignedUrl(QStringLiteral("public/room.viewer")), "uid=" + QByteArray::number(uid));
}

VelmarRequest GetRoomGiftList(int roomid)
{
    // For example, room 88 gives "static/v2.2/gifts/88.json".
    return Get(QStringLiteral("static/v2.2/gifts/{roomid}.json").replace(QLatin1String("{roomid}"), Num(roomid)));
}

VelmarRequest GetRoomInfo_WithDomain(QString domain)
{
    // The domain is encoded, so a "/" inside it becomes %2F and cannot add a path level.
    return Get(QStringLiteral("static/v2.1/room/domain/[domain].json").replace(QLatin1String("[domain]"), EncText(domain)));
}

VelmarRequest GetRoomInfo_WithRoomId(int roomId)
{
    return Get(QStringLiteral("static/v2.1/room/[room_id].json").replace(QLatin1String("[room_id]"), Num(roomId)));
}

VelmarRequest GetRoomInfo_WithUid(int uid)
{
    return Get(QStringLiteral("static/v2.1/room/user/[uid].json").replace(QLatin1String("[uid]"), Num(uid)));
}

VelmarRequest GetVideoClassify()
{
    // Unlike the other static resources, this one is signed.
    return Get(SignedUrl(QStringLiteral("static/v2.2/video/cat.json")));
}

VelmarRequest SetRoomInfo(QString title, int gameId)
{
    // The title is encoded; the game id is sent as a plain number.
    return FormPost(SignedUrl(QStringLiteral("anchor/live_user.editinfo")),
                    "title=" + Enc(title) + "&gameId=" + QByteArray::number(gameId));
}

VelmarRequest StartLive(int publishUrl)
{
    // publishUrl is an int and is sent as its decimal text.
    return Get(SignedUrl(QStringLiteral("anchor/live_user.startlive")) + QLatin1String("&source=live_tool&publishUrl=")
               + Num(publishUrl));
}

VelmarRequest StopLive()
{
    return Get(SignedUrl(QStringLiteral("anchor/live_user.stoplive")) + QLatin1String("&source=live_tool"));
}

VelmarRequest UploadVideo_Img(QString fileExt, QByteArray image)
{
    // Base64 output is percent-encoded as well, so its "+", "/" and "=" become %2B, %2F and %3D,
    // and a form decoder does not turn "+" into a space.
    return FormPost(SignedUrl(QStringLiteral("anchor/videos.uploadVideoImg")),
                    "fileExt=" + Enc(fileExt) + "&file=" + image.toBase64().toPercentEncoding());
}

VelmarRequest AccelerateResult(int roomId, int result)
{
    // Both ids are plain decimal numbers appended after the signed query.
    return Get(SignedUrl(QStringLiteral("anchor/live_user.liveresult")) + QLatin1String("&roomId=") + Num(roomId)
               + QLatin1String("&result=") + Num(result));
}

} // namespace Requests

// The blocking forms.

QJsonObject Http_Login(QString account, QString password)
{
    // Each blocking form builds its request at call time, using the token and base addresses
    // current then, and waits in VelmarHttpManager::Run for the answer object.
    return VelmarHttpManager::Run(Requests::Login(account, password));
}

QJsonObject Http_Login_Geetest(QString account, QString password, QJsonObject captcha)
{
    return VelmarHttpManager::Run(Requests::Login_Geetest(account, password, captcha));
}

QJsonObject Http_Login_Third(QString sid)
{
    return VelmarHttpManager::Run(Requests::Login_Third(sid));
}

QJsonObject Http_Geetest_Info()
{
    return VelmarHttpManager::Run(Requests::Geetest_Info());
}

QJsonObject Http_CheckVersion(QString version, QString type, bool beta)
{
    return VelmarHttpManager::Run(Requests::CheckVersion(version, type, beta));
}

QJsonObject Http_DataStatis(int roomid, int uid, int gid, QString etype)
{
    return VelmarHttpManager::Run(Requests::DataStatis(roomid, uid, gid, etype));
}

QJsonObject Http_FeedBack(QString content, QString attachment, QString contact, QString os, QString appVer, QString ip)
{
    return VelmarHttpManager::Run(Requests::FeedBack(content, attachment, contact, os, appVer, ip));
}

QJsonObject Http_FeedBack_Img(QString fileName, QByteArray data)
{
    return VelmarHttpManager::Run(Requests::FeedBack_Img(fileName, data));
}

QJsonObject Http_GameCaptureConfig()
{
    return VelmarHttpManager::Run(Requests::GameCaptureConfig());
}

QJsonObject Http_GetAuditeState()
{
    return VelmarHttpManager::Run(Requests::GetAuditeState());
}

QJsonObject Http_GetBlockList(int roomid, int pagecount, int page)
{
    return VelmarHttpManager::Run(Requests::GetBlockList(roomid, pagecount, page));
}

QJsonObject Http_GetCoverStatus()
{
    return VelmarHttpManager::Run(Requests::GetCoverStatus());
}

QJsonObject Http_GetLiveClassify()
{
    return VelmarHttpManager::Run(Requests::GetLiveClassify());
}

QJsonObject Http_GetLoginAds()
{
    return VelmarHttpManager::Run(Requests::GetLoginAds());
}

QJsonObject Http_GetReceiveGiftList(QDate stime, QDate etime, int nums, int start)
{
    return VelmarHttpManager::Run(Requests::GetReceiveGiftList(stime, etime, nums, start));
}

QJsonObject Http_GetRoomDanmuInfo(int uid)
{
    return VelmarHttpManager::Run(Requests::GetRoomDanmuInfo(uid));
}

QJsonObject Http_GetRoomGiftList(int roomid)
{
    return VelmarHttpManager::Run(Requests::GetRoomGiftList(roomid));
}

QJsonObject Http_GetRoomInfo_WithDomain(QString domain)
{
    return VelmarHttpManager::Run(Requests::GetRoomInfo_WithDomain(domain));
}

QJsonObject Http_GetRoomInfo_WithRoomId(int roomId)
{
    return VelmarHttpManager::Run(Requests::GetRoomInfo_WithRoomId(roomId));
}

QJsonObject Http_GetRoomInfo_WithUid(int uid)
{
    return VelmarHttpManager::Run(Requests::GetRoomInfo_WithUid(uid));
}

QJsonObject Http_GetVideoClassify()
{
    return VelmarHttpManager::Run(Requests::GetVideoClassify());
}

QJsonObject Http_SetRoomInfo(QString title, int gameId)
{
    return VelmarHttpManager::Run(Requests::SetRoomInfo(title, gameId));
}

QJsonObject Http_StartLive(int publishUrl)
{
    return VelmarHttpManager::Run(Requests::StartLive(publishUrl));
}

QJsonObject Http_StopLive()
{
    return VelmarHttpManager::Run(Requests::StopLive());
}

QJsonObject Http_UploadVideo_Img(QString fileExt, QByteArray image)
{
    return VelmarHttpManager::Run(Requests::UploadVideo_Img(fileExt, image));
}

QJsonObject Http_AccelerateResult(int roomId, int result)
{
    return VelmarHttpManager::Run(Requests::AccelerateResult(roomId, result));
}

} // namespace VelmarHttpAPI
