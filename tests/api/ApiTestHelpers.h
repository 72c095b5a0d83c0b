#pragma once
// Shared by the platform API tests: a clean shared store and settings, and text views of what the
// simulated platform recorded.

#include "SimApiServer.h"
#include "SimPlatform.h"
#include "VelmarApiSettings.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarRegedits.h"

#include <QByteArray>
#include <QString>

namespace at {

/// The settings of this test's own config folder emptied and the store back at its load values.
inline void ResetClient()
{
    {
        VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
        settings.clear();
        settings.sync();
    }
    VelmarApiSettings::Load();
    using D = VelmarBaseDataCenter;
    D::uid_ = 0;
    D::room_id_ = 0;
    D::gid_ = 0;
    D::token_.clear();
    D::sid_.clear();
    D::danmu_time_stamp_ = 0;
    D::nick_name_.clear();
    D::room_url_.clear();
    D::version_.clear();
    D::room_gift_map_.clear();
    D::danmu_servers_ = QJsonArray();
}

/// A fresh client pointed at `platform`, whose record of requests and scripted answers is emptied.
inline void ResetClientFor(SimPlatform& platform)
{
    ResetClient();
    platform.ConfigureClient();
    platform.Api().clearRequests();
    platform.Api().clearScripts();
}

inline QByteArray Bytes(const std::string& s)
{
    return QByteArray::fromStdString(s);
}

inline QString Text(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace at
