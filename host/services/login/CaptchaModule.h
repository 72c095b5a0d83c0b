#pragma once

// The captcha page lives in a module of its own (velmar_captcha_window), loaded on first use: the
// page is Qt WebEngine (Chromium), which costs tens of megabytes and start-up time in every process
// that links it, and a host shows a captcha only in the rare sign-in the platform asks one for.
// This header is the whole contract between the host services and the module.

#include <functional>

class QObject;
class QString;
class QWidget;

/// What the module offers, as plain function pointers so no class of the module crosses the boundary.
struct CaptchaModuleApi {
    /// kCaptchaModuleApiVersion of the module's build; a host refuses any other.
    int version;
    /// Makes the web view (child of `parent`, object name "captcha_view") showing a captcha page, and
    /// returns the page (a GeeTestPage, owned by the view; it deletes itself when the person closes
    /// it). Null when Qt WebEngine cannot make one.
    QObject* (*create_page)(QWidget* parent, QWidget** view);
    /// GeeTestPage::fetchGeeTest on `page`: false at once when the page is busy; otherwise `done`
    /// runs once from the event loop, never after the page is gone.
    bool (*fetch)(QObject* page, bool https, int width, std::function<void(bool loaded)> done);
    /// GeeTestPage::SetProfileFolder: where the pages keep cookies, cache and storage (empty: off the
    /// record); only before the first page.
    bool (*set_profile_folder)(const QString& folder);
};

constexpr int kCaptchaModuleApiVersion = 1;
/// The module's file name without prefix and suffix, as QLibrary takes it.
constexpr char kCaptchaModuleName[] = "velmar_captcha_window";
/// The module's one export: extern "C" const CaptchaModuleApi* VelmarCaptchaModule().
constexpr char kCaptchaModuleEntry[] = "VelmarCaptchaModule";
