#pragma once

#include <QString>

struct CaptchaModuleApi;

/// Finds and loads the captcha page's module on first use, from the folder of the kit's shared
/// libraries (the build tree's bin/, an installed tree's lib/<multiarch>/velmar/), which every host
/// of the kit already loads them from, whether a program or a module of another program. The module
/// stays loaded for the rest of the process (Qt WebEngine cannot be unloaded). GUI thread.
namespace CaptchaModuleLoader {

/// The module's functions, or null with `error` saying what was tried (logged once).
const CaptchaModuleApi* Api(QString* error = nullptr);
/// Whether the module was loaded in this process (Qt WebEngine with it).
bool Loaded();
/// Where the captcha pages keep cookies, cache and storage (GeeTestPage::SetProfileFolder), without
/// loading the module: kept and handed over when it loads, or at once when it is loaded already.
void SetProfileFolder(const QString& folder);
/// The folder the kit's shared libraries were loaded from; empty when unknown.
QString LibraryFolder();

} // namespace CaptchaModuleLoader
