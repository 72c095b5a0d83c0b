#pragma once

// Stand-in for host/services/live/LiveSettings.h until that lands on main. Dropped at the merge.

enum class LiveRoute { Direct, Accelerated, Tunnel };

class LiveSettings {
public:
    LiveSettings() = delete;
    static LiveRoute Route() { return LiveRoute::Direct; }
};
