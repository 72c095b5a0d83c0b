#pragma once

#include "VelmarRequest.h"
#include "velmar_work_export.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QString>

/// The platform's web API, one blocking call per endpoint, and in VelmarHttpAPI::Requests the request
/// each of them sends, for VelmarHttpManager::Send (the asynchronous form the hosts use). Each returns the answer object as it came
/// (checking "code" is the caller's business), the engine's error record {"error": n, ...} when the
/// transport failed, or an empty object for a body that is not a JSON object. Every value placed in
/// an address or a form body is percent-encoded.
///
/// "Signed" calls carry the session: "?sid=" VelmarBaseDataCenter::token_ "&publisher=1&ver="
/// VelmarBaseDataCenter::version_. Without a token the signed address is empty, so such a call goes
/// to the API base followed only by its own additions. Time-outs are 10 s unless noted.
namespace VelmarHttpAPI {

/// Form POST of account and password to "auth/user.login". The password is never logged.
VELMAR_WORK_EXPORT QJsonObject Http_Login(QString account, QString password);
/// The login with the captcha's "geetest_challenge", "geetest_seccode" and "geetest_validate"; signed.
VELMAR_WORK_EXPORT QJsonObject Http_Login_Geetest(QString account, QString password, QJsonObject captcha);
/// Login with a session id handed over by a third party: GET "user/user.info?sid=...".
VELMAR_WORK_EXPORT QJsonObject Http_Login_Third(QString sid);
VELMAR_WORK_EXPORT QJsonObject Http_Geetest_Info();
/// Form POST of the version to "static/v2.1/apps/tools/<type>/version.json" on the API base, or on the
/// beta API base when `beta` is true.
VELMAR_WORK_EXPORT QJsonObject Http_CheckVersion(QString version, QString type, bool beta);
/// One statistics event on the statistics address.
VELMAR_WORK_EXPORT QJsonObject Http_DataStatis(int roomid, int uid, int gid, QString etype);
VELMAR_WORK_EXPORT QJsonObject Http_FeedBack(QString content, QString attachment, QString contact, QString os,
                                             QString appVer, QString ip);
/// Multipart upload of a feedback picture (part "file" with the file name, part "identity").
VELMAR_WORK_EXPORT QJsonObject Http_FeedBack_Img(QString fileName, QByteArray data);
/// The game-capture configuration from the download host (time-out 5 s).
VELMAR_WORK_EXPORT QJsonObject Http_GameCaptureConfig();
VELMAR_WORK_EXPORT QJsonObject Http_GetAuditeState();
VELMAR_WORK_EXPORT QJsonObject Http_GetBlockList(int roomid, int pagecount, int page);
VELMAR_WORK_EXPORT QJsonObject Http_GetCoverStatus();
VELMAR_WORK_EXPORT QJsonObject Http_GetLiveClassify();
VELMAR_WORK_EXPORT QJsonObject Http_GetLoginAds();
/// Gifts received between the two days (inclusive), `nums` items from `start`.
VELMAR_WORK_EXPORT QJsonObject Http_GetReceiveGiftList(QDate stime, QDate etime, int nums, int start);
/// The chat credentials ("gid", "sid", "timestamp") of the user.
VELMAR_WORK_EXPORT QJsonObject Http_GetRoomDanmuInfo(int uid);
VELMAR_WORK_EXPORT QJsonObject Http_GetRoomGiftList(int roomid);
VELMAR_WORK_EXPORT QJsonObject Http_GetRoomInfo_WithDomain(QString domain);
VELMAR_WORK_EXPORT QJsonObject Http_GetRoomInfo_WithRoomId(int roomId);
VELMAR_WORK_EXPORT QJsonObject Http_GetRoomInfo_WithUid(int uid);
VELMAR_WORK_EXPORT QJsonObject Http_GetVideoClassify();
VELMAR_WORK_EXPORT QJsonObject Http_SetRoomInfo(QString title, int gameId);
VELMAR_WORK_EXPORT QJsonObject Http_StartLive(int publishUrl);
VELMAR_WORK_EXPORT QJsonObject Http_StopLive();
/// Form POST of a video cover picture, Base64 in the body.
VELMAR_WORK_EXPORT QJsonObject Http_UploadVideo_Img(QString fileExt, QByteArray image);
VELMAR_WORK_EXPORT QJsonObject Http_AccelerateResult(int roomId, int result);

/// The signed form of `path` (put behind the API base unless it contains "http"); empty without a
/// session token.
VELMAR_WORK_EXPORT QString SignedUrl(QString path);

/// The request of each call above, built exactly as the blocking call builds it (signed where that
/// one is, with the same time-out) at the moment it is called.
namespace Requests {
VELMAR_WORK_EXPORT VelmarRequest Login(QString account, QString password);
VELMAR_WORK_EXPORT VelmarRequest Login_Geetest(QString account, QString password, QJsonObject captcha);
VELMAR_WORK_EXPORT VelmarRequest Login_Third(QString sid);
VELMAR_WORK_EXPORT VelmarRequest Geetest_Info();
VELMAR_WORK_EXPORT VelmarRequest CheckVersion(QString version, QString type, bool beta);
VELMAR_WORK_EXPORT VelmarRequest DataStatis(int roomid, int uid, int gid, QString etype);
VELMAR_WORK_EXPORT VelmarRequest FeedBack(QString content, QString attachment, QString contact, QString os,
                                         QString appVer, QString ip);
VELMAR_WORK_EXPORT VelmarRequest FeedBack_Img(QString fileName, QByteArray data);
VELMAR_WORK_EXPORT VelmarRequest GameCaptureConfig();
VELMAR_WORK_EXPORT VelmarRequest GetAuditeState();
VELMAR_WORK_EXPORT VelmarRequest GetBlockList(int roomid, int pagecount, int page);
VELMAR_WORK_EXPORT VelmarRequest GetCoverStatus();
VELMAR_WORK_EXPORT VelmarRequest GetLiveClassify();
VELMAR_WORK_EXPORT VelmarRequest GetLoginAds();
VELMAR_WORK_EXPORT VelmarRequest GetReceiveGiftList(QDate stime, QDate etime, int nums, int start);
VELMAR_WORK_EXPORT VelmarRequest GetRoomDanmuInfo(int uid);
VELMAR_WORK_EXPORT VelmarRequest GetRoomGiftList(int roomid);
VELMAR_WORK_EXPORT VelmarRequest GetRoomInfo_WithDomain(QString domain);
VELMAR_WORK_EXPORT VelmarRequest GetRoomInfo_WithRoomId(int roomId);
VELMAR_WORK_EXPORT VelmarRequest GetRoomInfo_WithUid(int uid);
VELMAR_WORK_EXPORT VelmarRequest GetVideoClassify();
VELMAR_WORK_EXPORT VelmarRequest SetRoomInfo(QString title, int gameId);
VELMAR_WORK_EXPORT VelmarRequest StartLive(int publishUrl);
VELMAR_WORK_EXPORT VelmarRequest StopLive();
VELMAR_WORK_EXPORT VelmarRequest UploadVideo_Img(QString fileExt, QByteArray image);
VELMAR_WORK_EXPORT VelmarRequest AccelerateResult(int roomId, int result);
} // namespace Requests

} // namespace VelmarHttpAPI
