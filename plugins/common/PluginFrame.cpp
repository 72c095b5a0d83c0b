#include "PluginFrame.h"

#include "LogManager.h"
#include "QWarningWidget.h"

namespace PluginFrame {

void LogNullElement(CTSTR displayName)
{
    const QByteArray name = FromWide(displayName).toLocal8Bit();
    const QByteArray format = QByteArray("%s config") + QStringLiteral("，").toLocal8Bit() + QByteArray("ele == null");
    Singleton<LogManager>::Instance(true)->ToFile(format.constData(), name.constData());
}

XElement* FindDuplicateSource(XElement* element)
{
    if (!element || !API)
        return nullptr;
    XElement* scene = API->GetSceneElement();
    XElement* sources = scene ? scene->GetElement(L"sources") : nullptr;
    if (!sources)
        return nullptr;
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
    XElement* data = element->GetElement(L"data");
    return data ? data : element->CreateElement(L"data");
}

bool RunConfig(XElement* element, bool creating, CTSTR displayName, bool ensureData,
    const std::function<int(XElement*)>& runDialog)
{
    if (!element) {
        LogNullElement(displayName);
        return false;
    }
    if (creating && FindDuplicateSource(element)) {
        ShowSingleInstanceWarning();
        return false;
    }
    if (ensureData)
        EnsureDataElement(element);
    return runDialog(element) == 0;
}

} // namespace PluginFrame
