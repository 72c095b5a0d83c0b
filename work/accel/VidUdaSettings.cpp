/*
 * Resolves where the acceleration service is and which account it is used with. Each getter asks
 * VelmarRegedits::ToolText for its own key and falls back to a fixed default, and the getters keep
 * no copy of their own.
 */
#include "VidUdaSettings.h"

#include "VelmarRegedits.h"

// Keys are paths inside the tool's settings; the header gives the format each value must have.
const char VidUdaSettings::kAddressKey[] = "accel/address";
const char VidUdaSettings::kAccountIdKey[] = "accel/account_id";
const char VidUdaSettings::kAuthTokenKey[] = "accel/auth_token";
const char VidUdaSettings::kAppIdKey[] = "accel/app_id";

QString VidUdaSettings::Address()
{
    return VelmarRegedits::ToolText(kAddressKey, "sdn.velmar.invalid");
}

// The service account the tool ships with; an installation with its own account sets these.
QString VidUdaSettings::AccountId()
{
    return VelmarRegedits::ToolText(kAccountIdKey, "3f9a0c27e5b14d68a2c7f03e91b5d4a6");
}

QString VidUdaSettings::AuthToken()
{
    return VelmarRegedits::ToolText(kAuthTokenKey, "b7753b2abecb5d93efd78cd9dcd4a303");
}

QString VidUdaSettings::AppId()
{
    return VelmarRegedits::ToolText(kAppIdKey, "9c04e7a2f15b38d6c0a9e4b7d2f61a35");
}
