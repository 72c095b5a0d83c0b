/*
 * Builds the updater's application object: high-DPI attributes are set through PrepareAttributes
 * before the QApplication base exists, then the style sheet is applied and the command line is
 * parsed into PatchSettings.
 */
#include "PatcherApplication.h"

#include "PatchSettings.h"
#include "PatcherPlatform.h"
#include "VelmarStyle.h"

PatcherApplication::PatcherApplication(int& argc, char** argv)
    : QApplication(PrepareAttributes(argc), argv)
{
    setStyleSheet(VelmarDefaultStyleSheet());
    PatchSettings::Instance().ParseArguments(arguments());
}

PatcherApplication::~PatcherApplication() = default;

int& PatcherApplication::PrepareAttributes(int& argc)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    return argc;
}

bool PatcherApplication::AcquireSingleInstance()
{
    // The lock object is made on the first call only; later calls reuse it, and Acquire returns
    // true at once while it is held.
    if (!mutex_)
        mutex_ = std::make_unique<SingleInstanceLock>(QStringLiteral("PatherSingleApplicationMutex"));
    return mutex_->Acquire();
}
