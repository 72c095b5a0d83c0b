#pragma once

#include <QByteArray>
#include <QNetworkRequest>

/// One platform request as the API builds it: the address with its headers, the body of a POST and
/// the time-out. Both ways of sending it, VelmarHttpManager::Run (blocking) and
/// VelmarHttpManager::Send (asynchronous), take this same object, so the two can never differ on
/// the wire.
struct VelmarRequest {
    QNetworkRequest request;
    QByteArray body;
    bool post = false;
    int timeout_ms = 10000;
};
