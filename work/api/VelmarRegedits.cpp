#include "VelmarRegedits.h"

const char VelmarRegedits::kToolName[] = "Tool";

// The organisation/application form of QSettings names the same registry key on Windows
// (HKEY_CURRENT_USER\Software\<organisation>\<application>) and the user's config folder elsewhere,
// where a registry path given as a file name would turn into a stray file in the working folder.
VelmarRegedits::VelmarRegedits(QString name)
    : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velmar"), name)
    , reg_path_(QStringLiteral("HKEY_CURRENT_USER\\Software\\Velmar\\") + name)
{
}

VelmarRegedits::~VelmarRegedits() = default;

QString VelmarRegedits::ToolText(const char* key, const char* fallback)
{
    const VelmarRegedits settings(QString::fromLatin1(kToolName));
    const QString value = settings.value(QString::fromLatin1(key)).toString().trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}
