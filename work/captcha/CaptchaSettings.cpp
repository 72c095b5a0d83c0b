/*
 * Reads each captcha host from the tool's settings on every call, with nothing cached. An unset or
 * blank setting falls back to a built-in ".invalid" name.
 */
#include "CaptchaSettings.h"

#include "VelmarRegedits.h"

QString CaptchaSettings::StaticHost()
{
    return VelmarRegedits::ToolText(kStaticHostKey, "static.captcha.invalid");
}

QString CaptchaSettings::MobileStaticHost()
{
    return VelmarRegedits::ToolText(kMobileStaticHostKey, "m.static.captcha.invalid");
}

QString CaptchaSettings::Address1()
{
    return VelmarRegedits::ToolText(kAddress1Key, "address1.captcha.invalid");
}

QString CaptchaSettings::Address2()
{
    return VelmarRegedits::ToolText(kAddress2Key, "address2.captcha.invalid");
}

QString CaptchaSettings::Address3()
{
    return VelmarRegedits::ToolText(kAddress3Key, "address3.captcha.invalid");
}

QStringList CaptchaSettings::Hosts()
{
    // MobileStaticHost is left out because it is the header value sent to the addresses, not a
    // host to try.
    return {StaticHost(), Address1(), Address2(), Address3()};
}
