#pragma once
// Qt names that changed after Qt 5.10. The kit is built and tested against Qt 5.15 here, while on
// Windows its libraries and plug-ins load into a host built with Qt 5.10; code that needs one of
// these goes through the helper, which picks the name the Qt in use has. Header-only: nothing here
// crosses a library boundary.
#include <QAbstractSocket>
#include <QNetworkReply>
#include <QtGlobal>

namespace QtCompat {

using SocketErrorSignal = void (QAbstractSocket::*)(QAbstractSocket::SocketError);
using ReplyErrorSignal = void (QNetworkReply::*)(QNetworkReply::NetworkError);

/// A socket's error signal: QAbstractSocket::errorOccurred since Qt 5.15, error before.
inline SocketErrorSignal SocketError()
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    return &QAbstractSocket::errorOccurred;
#else
    return QOverload<QAbstractSocket::SocketError>::of(&QAbstractSocket::error);
#endif
}

/// A reply's error signal: QNetworkReply::errorOccurred since Qt 5.15, error before.
inline ReplyErrorSignal ReplyError()
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    return &QNetworkReply::errorOccurred;
#else
    return QOverload<QNetworkReply::NetworkError>::of(&QNetworkReply::error);
#endif
}

} // namespace QtCompat
