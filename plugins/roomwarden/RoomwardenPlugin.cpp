/*
 * Serves as a scene source that draws nothing. It passes its settings, at construction and on each
 * update, to the process-wide worker, along with each frame's time.
 */
#include "RoomwardenPlugin.h"

#include "RoomwardenrHelper.h"

RoomwardenPlugin::RoomwardenPlugin(XElement* data)
    : data_(data)
{
    UpdateSettings();
}

RoomwardenPlugin::~RoomwardenPlugin()
{
    // Releases the shared worker; any later Instance(true) call creates a new one with default
    // settings.
    RoomwardenrHelper::Release();
}

void RoomwardenPlugin::UpdateSettings()
{
    RoomwardenrHelper::Instance(true)->ApplySettings(data_);
}

void RoomwardenPlugin::Tick(float seconds)
{
    RoomwardenrHelper::Instance(true)->Tick(seconds);
}

void RoomwardenPlugin::Render(const Vect2& pos, const Vect2& size)
{
    (void)pos;
    (void)size;
}

Vect2 RoomwardenPlugin::GetSize() const
{
    // A zero size matches the empty Render.
    return Vect2(0, 0);
}
