#pragma once

#include "OBSApi.h"

/// The room manager's source (class "RoomwardenPlugin"): draws nothing; it carries the settings
/// and hands them and the frame time to the process-wide worker (RoomwardenrHelper).
class RoomwardenPlugin : public ImageSource {
public:
    /// `data` is the source's "data" element, owned by the host and outliving the source.
    explicit RoomwardenPlugin(XElement* data);
    /// Releases the worker; the next user creates a fresh one.
    ~RoomwardenPlugin() override;

    void Tick(float seconds) override;
    void Render(const Vect2& pos, const Vect2& size) override;
    Vect2 GetSize() const override;
    void UpdateSettings() override;

private:
    XElement* data_;
};
