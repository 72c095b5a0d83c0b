/*
 * Carries out the shared steps of every overlay plug-in's configuration callback and its
 * source-class registration. RunConfig drives the callback in a fixed order: it rejects and logs a
 * null element, applies the single-instance rule, ensures "data", then calls the declaration's
 * hook and dialog. The single-instance rule asks FindDuplicateSource, which searches the host's
 * current scene through the global API. Register chooses between the API object's registration and
 * the host's exported free function.
 */
#include "PluginFrame.h"

#include "LogManager.h"
#include "QWarningWidget.h"

namespace PluginFrame {

void LogNullElement(CTSTR displayName)
{
    const QByteArray name = FromWide(displayName).toLocal8Bit();
    // The display name fills the %s as an argument rather than being pasted into the format; both
    // sides pass through the same local 8-bit conversion.
    const QByteArray format = QByteArray("%s config") + QStringLiteral("，").toLocal8Bit() + QByteArray("ele == null");
    Singleton<LogManager>::Instance(true)->ToFile(format.constData(), name.constData());
}

XElement* FindDuplicateSource(XElement* element)
{
    // With no element or no host API there is nothing to compare against, so no duplicate is
    // reported and RunConfig carries on.
    if (!element || !API)
        return nullptr;
    XElement* scene = API->GetSceneElement();
    XElement* sources = scene ? scene->GetElement(L"sources") : nullptr;
    if (!sources)
        return nullptr;
    // Classes compare case-insensitively, and the element itself is skipped by pointer, so editing
    // the one existing source never finds itself; the first match in scene order is returned.
    CTSTR ownClass = element->GetString(L"class", L"");
    for (UINT i = 0; i < sources->NumElements(); ++i) {
        XElement* other = sources->GetElementByID(i);
        if (other != element && scmpi(other->GetString(L"class", L""), ownClass) == 0)
            return other;
    }
    return nullptr;
}

void ShowSingleInstanceWarning()
{
    QWarningWidget::showText(QStringLiteral("该功能只能创建一个！"), 2000, QWarningWidget::currentCenter, 300, 600);
}

XElement* EnsureDataElement(XElement* element)
{
    // Reuses an existing child, so repeated calls never add a second "data".
    XElement* data = element->GetElement(L"data");
    return data ? data : element->CreateElement(L"data");
}

bool RunConfig(XElement* element, bool creating, const ConfigSteps& steps)
{
    if (!element) {
        LogNullElement(steps.display_name);
        return false;
    }
    bool redirected = false;
    switch (steps.instances) {
    case Instances::kMany:
        break;
    case Instances::kOneRefused:
        // Only creation is checked here, so editing an existing second source passes.
        if (creating && FindDuplicateSource(element)) {
            ShowSingleInstanceWarning();
            return false;
        }
        break;
    case Instances::kOneRedirected:
        // Even a creating call is turned into an edit of the first source, so before_dialog and
        // run_dialog see the first element with creating false.
        if (XElement* first = FindDuplicateSource(element)) {
            element = first;
            creating = false;
            redirected = true;
        }
        break;
    }
    if (steps.ensure_data)
        EnsureDataElement(element);
    if (steps.before_dialog)
        steps.before_dialog(element, creating);
    const bool confirmed = steps.run_dialog(element, creating) == 0;
    // A redirected call edited another item: true would make the host set up the new one.
    if (redirected || (steps.only_creation_reports_confirm && !creating))
        return false;
    // For example, creating with no redirect and a dialog result of 0 gives true; an edit with
    // only_creation_reports_confirm set gives false even when confirmed.
    return confirmed;
}

void Register(Registration how, int key, int flag, CTSTR className, CTSTR displayName, OBSCREATEPROC createProc,
              OBSCONFIGPROC configProc)
{
    switch (how) {
    case Registration::kHostApi:
        API->RegisterImageSourceClass(className, displayName, createProc, configProc);
        return;
    case Registration::kFreeFunction:
        OBSRegisterImageSourceClass(className, displayName, createProc, configProc);
        return;
    case Registration::kExtendedOnHostKey:
        // The extended form, and with it the flag, is used only when the host passed its own key;
        // any other key falls back to the free function, which drops the flag.
        if (key == kVelmarHostLoadKey)
            API->RegisterImageSourceClass(className, displayName, createProc, configProc, flag);
        else
            OBSRegisterImageSourceClass(className, displayName, createProc, configProc);
        return;
    }
}

} // namespace PluginFrame
