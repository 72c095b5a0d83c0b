#pragma once

// One declaration per overlay plug-in, from which its exports and the two callbacks it hands the
// host are generated (obs-studio's obs_source_info is the model). A plug-in's <Name>Exports.cpp
// holds a struct derived from PluginFrame::PluginDeclaration, which must name
//
//   Source        the source class: an ImageSource subclass constructed from the settings XElement*
//   Dialog        the settings dialog: a QDialog constructed from the element (and, with
//                 kDialogTakesCreating, the creating flag), closed with done(0) only when confirmed
//   kClassName    the source class name the host registers
//   kDisplayName  the display name (also GetPluginName and the null-element log line)
//   kDescription  GetPluginDescription
//
// and hides whichever default below differs for it, followed by VELMAR_PLUGIN_EXPORTS(Struct), or
// VELMAR_PLUGIN_EXPORTS_WITHOUT_CONFIG(Struct) for a library without ConfigPlugin. All strings are
// wide literals: the host keeps the pointers for the life of the library.

#include "PluginFrame.h"

namespace PluginFrame {

struct PluginDeclaration {
    static constexpr Instances kInstances = Instances::kOneRefused;
    /// Make sure the element has its "data" child before the dialog opens.
    static constexpr bool kEnsureData = false;
    /// The dialog is constructed as Dialog(element, creating) rather than Dialog(element).
    static constexpr bool kDialogTakesCreating = false;
    /// Only a confirmed creation reports true; a confirmed edit reports false.
    static constexpr bool kOnlyCreationReportsConfirm = false;
    static constexpr Registration kRegistration = Registration::kHostApi;
    /// The extra value of the extended registration form (Registration::kExtendedOnHostKey).
    static constexpr int kRegistrationFlag = 0;
    /// What the sources put out (SourceOutput bits): a host that mixes sound itself gives the sound
    /// sources a fader and passes over the rest.
    static constexpr unsigned kOutputs = kSourceOutputPicture;

    /// Work on the element the dialog gets, after "data" was ensured, before the dialog is built.
    static void BeforeDialog(XElement* element, bool creating) {}
    /// The body of UnloadPlugin.
    static void OnUnloadPlugin() {}
    /// The body of ConfigPlugin.
    static void OnConfigPlugin() {}
};

template <class Declaration>
ImageSource* OBS_STDCALL CreateSourceProc(XElement* data)
{
    return CreateSource<typename Declaration::Source>(data);
}

template <class Declaration>
int ExecDialog(XElement* element, [[maybe_unused]] bool creating)
{
    if constexpr (Declaration::kDialogTakesCreating) {
        typename Declaration::Dialog dialog(element, creating);
        return dialog.exec();
    } else {
        typename Declaration::Dialog dialog(element);
        return dialog.exec();
    }
}

template <class Declaration>
bool OBS_STDCALL ConfigSourceProc(XElement* element, bool creating)
{
    // clang-format off
    static constexpr ConfigSteps kSteps{
        Declaration::kDisplayName,
        Declaration::kInstances,
        Declaration::kEnsureData,
        Declaration::kOnlyCreationReportsConfirm,
        &Declaration::BeforeDialog,
        &ExecDialog<Declaration>,
    };
    // clang-format on
    return RunConfig(element, creating, kSteps);
}

/// The body of LoadPluginEx: registration never fails as far as the plug-in can tell, so true.
template <class Declaration>
bool LoadPlugin(int key)
{
    Register(Declaration::kRegistration, key, Declaration::kRegistrationFlag, Declaration::kClassName,
             Declaration::kDisplayName, &CreateSourceProc<Declaration>, &ConfigSourceProc<Declaration>);
    API->SetSourceClassOutputs(Declaration::kClassName, Declaration::kOutputs);
    return true;
}

} // namespace PluginFrame

/// LoadPluginEx, UnloadPlugin, GetPluginName and GetPluginDescription of the declaration, with C
/// linkage and the host's calling convention. At namespace scope, once per library.
#define VELMAR_PLUGIN_EXPORTS_WITHOUT_CONFIG(Declaration)                       \
    VELMAR_PLUGIN_API bool VELMAR_PLUGIN_CDECL LoadPluginEx(int key)            \
    {                                                                           \
        return PluginFrame::LoadPlugin<Declaration>(key);                       \
    }                                                                           \
    VELMAR_PLUGIN_API void VELMAR_PLUGIN_CDECL UnloadPlugin()                   \
    {                                                                           \
        Declaration::OnUnloadPlugin();                                          \
    }                                                                           \
    VELMAR_PLUGIN_API const wchar_t* VELMAR_PLUGIN_CDECL GetPluginName()        \
    {                                                                           \
        return Declaration::kDisplayName;                                       \
    }                                                                           \
    VELMAR_PLUGIN_API const wchar_t* VELMAR_PLUGIN_CDECL GetPluginDescription() \
    {                                                                           \
        return Declaration::kDescription;                                       \
    }

/// The five exports of the declaration: the four above and ConfigPlugin.
#define VELMAR_PLUGIN_EXPORTS(Declaration)                    \
    VELMAR_PLUGIN_EXPORTS_WITHOUT_CONFIG(Declaration)         \
    VELMAR_PLUGIN_API void VELMAR_PLUGIN_CDECL ConfigPlugin() \
    {                                                         \
        Declaration::OnConfigPlugin();                        \
    }
