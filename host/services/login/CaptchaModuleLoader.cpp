#include "CaptchaModuleLoader.h"

#include "CaptchaModule.h"
#include "HostLog.h"
#include "KitFolders.h"
#include "LibraryAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

/// The module, loaded at most once and kept to the end of the process.
QLibrary& Library()
{
    static QLibrary library;
    return library;
}
const CaptchaModuleApi* g_api = nullptr;
QString g_profile_folder; // for the module when it loads; empty: its pages stay off the record
QString g_error; // the first failure, kept so it is logged once and told to every later caller

} // namespace

namespace CaptchaModuleLoader {

QString LibraryFolder()
{
    // velmar_utils is one of the kit's shared libraries: the module was installed beside it.
    const QString file = LibraryFileOf(reinterpret_cast<const void*>(&KitFolders::PluginFolder));
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

const CaptchaModuleApi* Api(QString* error)
{
    if (g_api || !g_error.isEmpty()) {
        if (error)
            *error = g_error;
        return g_api;
    }
    const QString folder = LibraryFolder();
    if (folder.isEmpty()) {
        g_error = QStringLiteral("the folder of the kit's libraries is unknown");
    } else {
        QLibrary& library = Library();
        library.setFileName(QDir(folder).filePath(QString::fromLatin1(kCaptchaModuleName)));
        // Never unloaded: Qt WebEngine does not survive being unloaded once it ran.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        using Entry = const CaptchaModuleApi* (*)();
        auto entry = library.load() ? reinterpret_cast<Entry>(library.resolve(kCaptchaModuleEntry)) : nullptr;
        const CaptchaModuleApi* api = entry ? entry() : nullptr;
        if (!api) {
            g_error = QStringLiteral("the captcha module was not loaded from %1: %2")
                          .arg(QDir::toNativeSeparators(folder), library.errorString());
        } else if (api->version != kCaptchaModuleApiVersion || !api->create_page || !api->fetch
                   || !api->set_profile_folder) {
            g_error = QStringLiteral("the captcha module in %1 is of another version (%2, not %3)")
                          .arg(QDir::toNativeSeparators(folder))
                          .arg(api->version)
                          .arg(kCaptchaModuleApiVersion);
        } else {
            g_api = api;
            if (!g_profile_folder.isEmpty())
                api->set_profile_folder(g_profile_folder);
        }
    }
    if (!g_api)
        HostLogFailure("CaptchaModuleLoader::Api %s", qUtf8Printable(g_error));
    if (error)
        *error = g_error;
    return g_api;
}

bool Loaded()
{
    return g_api != nullptr;
}

void SetProfileFolder(const QString& folder)
{
    g_profile_folder = folder;
    if (g_api)
        g_api->set_profile_folder(folder);
}

} // namespace CaptchaModuleLoader
