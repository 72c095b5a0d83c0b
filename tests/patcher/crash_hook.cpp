// Linked only into velmar_patcher_crashtest, the updater built for the crash tests: it stops itself
// with SIGKILL, as a power cut would, at the install step VELMAR_TEST_PATCHER_KILL_AT names
// ("staged-2", "mid-journal", "mid-rename-1", ... see PatchTransaction). The shipped updater never
// reads the variable.
#include "PatchTransaction.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>

namespace {

const bool kHookInstalled = [] {
    // Its folders and settings are the updater's own (they are named after the program).
    QCoreApplication::setApplicationName(QStringLiteral("velmar_patcher"));
    const char* at = std::getenv("VELMAR_TEST_PATCHER_KILL_AT");
    if (at && *at) {
        const QString wanted = QString::fromLatin1(at);
        PatchTransaction::SetStepHook([wanted](const QString& step) {
            if (step == wanted)
                std::raise(SIGKILL);
        });
    }
    return true;
}();

} // namespace
