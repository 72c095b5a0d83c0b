#include "ObsSourceTypes.h"

#include "SourceBridge.h"
#include "VelmarObsHost.h"

#include <obs-module.h>

#include <QByteArray>

#include <deque>
#include <string>

namespace {

/// What OBS keeps of a registered type for the module's life (it holds the strings' pointers).
struct TypeRecord {
    ImageSourceClass cls;
    std::string id;
    std::string name;
};

/// A deque: records never move once OBS holds their address.
std::deque<TypeRecord>& Records()
{
    static std::deque<TypeRecord> records;
    return records;
}

QByteArray ElementOf(obs_data_t* settings)
{
    const char* json = settings ? obs_data_get_string(settings, SourceBridge::kElementKey) : nullptr;
    return json ? QByteArray(json) : QByteArray();
}

const char* GetName(void* typeData)
{
    return static_cast<TypeRecord*>(typeData)->name.c_str();
}

void Stats(void* data, calldata_t* params)
{
    SourceStats& stats = static_cast<SourceBridge*>(data)->Stats();
    calldata_set_int(params, "frames_rendered", stats.frames_rendered.load());
    calldata_set_int(params, "frames_output", stats.frames_output.load());
    calldata_set_int(params, "render_ns", stats.render_ns.load());
    calldata_set_int(params, "audio_frames", stats.audio_frames.load());
    calldata_set_bool(params, "attached", stats.attached.load());
    calldata_set_bool(params, "refused", stats.refused.load());
}

/// OBS's "rename" signal: the element takes the source's new name.
void Renamed(void* data, calldata_t* params)
{
    const char* name = calldata_string(params, "new_name");
    if (name)
        VelmarObsHost::Rename(static_cast<SourceBridge*>(data)->Serial(), QString::fromUtf8(name));
}

// The callbacks below may run on any of OBS's threads: they only make or mark the bridge and post
// the plug-in side's work to the GUI thread (VelmarObsHost).

void* Create(obs_data_t* settings, obs_source_t* source)
{
    const auto* record = static_cast<const TypeRecord*>(obs_source_get_type_data(source));
    if (!record)
        return nullptr;
    auto* bridge = new SourceBridge(source, record->cls, VelmarObsHost::NextSerial());
    proc_handler_add(obs_source_get_proc_handler(source),
        "void velmar_stats(out int frames_rendered, out int frames_output, out int render_ns, out int audio_frames, "
        "out bool attached, out bool refused)",
        Stats, bridge);
    // The source's signals end with it, after Destroy: no rename reaches a deleted bridge.
    signal_handler_connect(obs_source_get_signal_handler(source), "rename", Renamed, bridge);
    VelmarObsHost::Adopt(bridge, ElementOf(settings));
    return bridge;
}

void Destroy(void* data)
{
    VelmarObsHost::Forget(static_cast<SourceBridge*>(data));
}

void Update(void* data, obs_data_t* settings)
{
    const QByteArray json = ElementOf(settings);
    if (!json.isEmpty())
        VelmarObsHost::ApplyElement(static_cast<SourceBridge*>(data)->Serial(), json);
}

void Save(void* data, obs_data_t* settings)
{
    const QByteArray json = VelmarObsHost::ElementForSave(static_cast<SourceBridge*>(data));
    if (!json.isEmpty())
        obs_data_set_string(settings, SourceBridge::kElementKey, json.constData());
}

bool SettingsClicked(obs_properties_t* props, obs_property_t* property, void* data)
{
    (void)props;
    (void)property;
    VelmarObsHost::OpenSettings(static_cast<SourceBridge*>(data)->Serial());
    return false;
}

obs_properties_t* GetProperties(void* data)
{
    const auto* bridge = static_cast<const SourceBridge*>(data);
    obs_properties_t* props = obs_properties_create();
    if (bridge && bridge->IsRefused()) {
        // Nothing to set up: the source stays empty while another of its class is live.
        const QByteArray text =
            QStringLiteral("该功能只能创建一个！已有一个「%1」来源在用，这个来源保持空白，可以删除它。")
                .arg(bridge->DisplayName())
                .toUtf8();
        obs_properties_add_text(props, ObsSourceTypes::kRefusedText, text.constData(), OBS_TEXT_INFO);
        return props;
    }
    obs_properties_add_button(props, ObsSourceTypes::kSettingsButton, "设置…", SettingsClicked);
    return props;
}

} // namespace

namespace ObsSourceTypes {

QString TypeId(const QString& className)
{
    return QStringLiteral("velmar_") + className;
}

bool Register(const ImageSourceClass& cls)
{
    Records().push_back(TypeRecord{cls, TypeId(FromWide(cls.className)).toStdString(),
        FromWide(cls.displayName).toStdString()});
    TypeRecord& record = Records().back();

    obs_source_info info{};
    info.id = record.id.c_str();
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_DO_NOT_DUPLICATE;
    if (cls.outputs & kSourceOutputPicture)
        info.output_flags |= OBS_SOURCE_ASYNC_VIDEO;
    if (cls.outputs & kSourceOutputSound)
        info.output_flags |= OBS_SOURCE_AUDIO;
    info.icon_type = cls.outputs & kSourceOutputPicture ? OBS_ICON_TYPE_IMAGE : OBS_ICON_TYPE_AUDIO_OUTPUT;
    info.type_data = &record;
    info.get_name = GetName;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.save = Save;
    info.get_properties = GetProperties;
    obs_register_source(&info);
    // OBS logs a refusal itself; a registered id can be looked up.
    return obs_get_source_output_flags(record.id.c_str()) == info.output_flags;
}

} // namespace ObsSourceTypes
