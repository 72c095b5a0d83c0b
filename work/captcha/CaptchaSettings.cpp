#include "CaptchaSettings.h"

#include "VelmarRegedits.h"

const char CaptchaSettings::kStaticHostKey[] = "captcha/static_host";
const char CaptchaSettings::kMobileStaticHostKey[] = "captcha/mobile_static_host";
const char CaptchaSettings::kAddress1Key[] = "captcha/address1";
const char CaptchaSettings::kAddress2Key[] = "captcha/address2";
const char CaptchaSettings::kAddress3Key[] = "captcha/address3";

namespace {

QString Read(const char* key, const char* fallback)
{
    VelmarRegedits settings(QString::fromLatin1(VelmarRegedits::kToolName));
    const QString value = settings.value(QString::fromLatin1(key)).toString().trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

QString CaptchaSettings::StaticHost()
{
    return Read(kStaticHostKey, "static.captcha.invalid");
}

QString CaptchaSettings::MobileStaticHost()
{
    return Read(kMobileStaticHostKey, "m.static.captcha.invalid");
}

QString CaptchaSettings::Address1()
{
    return Read(kAddress1Key, "address1.captcha.invalid");
}

QString CaptchaSettings::Address2()
{
    return Read(kAddress2Key, "address2.captcha.invalid");
}

QString CaptchaSettings::Address3()
{
    return Read(kAddress3Key, "address3.captcha.invalid");
}

QStringList CaptchaSettings::Hosts()
{
    return {StaticHost(), Address1(), Address2(), Address3()};
}
