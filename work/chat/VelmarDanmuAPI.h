#pragma once

#include "velmar_work_export.h"

#include <QString>

/// The requests a client sends to the chat server. Each builds its JSON object from its arguments
/// and VelmarBaseDataCenter, and hands it to Singleton<VelmarDanmuSystem>::Instance(true)->DanmuSend;
/// nothing is sent while the chat system is not started.
namespace VelmarDanmuAPI {

/// "loginreq", signed with the login salt; `r` true adds "r": 1 (a re-login).
VELMAR_WORK_EXPORT void Danmu_Login(bool r);
VELMAR_WORK_EXPORT void Danmu_LoginOut();
VELMAR_WORK_EXPORT void Danmu_SendChatMessage(QString content);
/// Bans (or releases, by `action`) the viewer `uid` named `name`; `msg` is the reason shown.
VELMAR_WORK_EXPORT void Danmu_BlockUser(QString name, int uid, int action, QString msg);
VELMAR_WORK_EXPORT void Danmu_GetDefaultPeopleNum();
/// The server probe.
VELMAR_WORK_EXPORT void Danmu_Svrisokreq();
/// A stream quality report; `extra` is accepted and not sent.
VELMAR_WORK_EXPORT void Danmu_PublisherReport(int lostFrameNum, int totalFrameLength, int rpWid, int rpHei,
                                              int bitRate, int rate, int extra, int frame);
VELMAR_WORK_EXPORT void Danmu_SendPublisherState(int roomId, int gameId, QString videoId, int state);

} // namespace VelmarDanmuAPI
