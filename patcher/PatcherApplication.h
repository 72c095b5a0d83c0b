#pragma once

#include <QApplication>

#include <memory>

class SingleInstanceLock;

/// The updater's application object: sets the toolkit's default style sheet and fills the
/// process-wide PatchSettings from the command line. Holds the single-instance lock
/// ("PatherSingleApplicationMutex") from AcquireSingleInstance() until it is destroyed.
class PatcherApplication : public QApplication {
    Q_OBJECT
public:
    PatcherApplication(int& argc, char** argv);
    ~PatcherApplication() override;

    /// True when this process is (now) the one running updater.
    bool AcquireSingleInstance();

private:
    /// High-DPI attributes only work when set before the application object exists.
    static int& PrepareAttributes(int& argc);

    std::unique_ptr<SingleInstanceLock> mutex_;
};
