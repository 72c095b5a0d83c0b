#pragma once

#include "velmar_utils_export.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

/// A release version: dated ("v3.18.05.04", "2018-01-01--beta") or numbered ("3.2.1").
/// Versions compare by their lead first, then by date or by the second and third numbers.
class VELMAR_UTILS_EXPORT Version {
public:
    Version();
    explicit Version(QString text);
    explicit Version(QJsonObject obj);
    Version(const Version&) = default;
    Version& operator=(const Version&) = default;

    QString toString() const;

    bool operator<=(const Version& other) const;
    bool operator>(const Version& other) const;
    bool operator>=(const Version& other) const;

private:
    void Init();
    void ParseVer(QString text);
    void ParseVer(QJsonObject obj);
    /// -1, 0 or 1.
    int compare(const Version& other) const;

    int lead_;
    QDate date_;
    QList<int> parts_;
    QString text_;
    int kind_; ///< 0 dated, 1 numbered
};
