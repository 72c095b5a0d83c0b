#pragma once

#include "velmar_captcha_export.h"

#include <QString>
#include <QStringList>

/// Where the captcha vendor's pages come from, kept in the tool's settings
/// (VelmarRegedits(VelmarRegedits::kToolName)) so that a deployment, a test or the demo can point the
/// captcha page elsewhere. Each getter gives the setting when it is present and not empty, else the
/// built-in default under the reserved ".invalid" domain (the vendor's real names are deployment
/// configuration). A host entry is a host name or IPv4 address, optionally followed by ":port".
class VELMAR_CAPTCHA_EXPORT CaptchaSettings {
public:
    CaptchaSettings() = delete;

    // Constants in the header, so a host that writes the settings needs no symbol of this library
    // (nor the Qt WebEngine it brings) until it shows a captcha.
    static constexpr char kStaticHostKey[] = "captcha/static_host"; ///< the vendor's static-content host, tried first
    static constexpr char kMobileStaticHostKey[] = "captcha/mobile_static_host"; ///< "host" header sent to the addresses
    static constexpr char kAddress1Key[] = "captcha/address1"; ///< first fallback address
    static constexpr char kAddress2Key[] = "captcha/address2";
    static constexpr char kAddress3Key[] = "captcha/address3";

    static QString StaticHost();
    static QString MobileStaticHost();
    static QString Address1();
    static QString Address2();
    static QString Address3();

    /// The hosts in the order a captcha page tries them: the static host, then the three addresses.
    static QStringList Hosts();
};
