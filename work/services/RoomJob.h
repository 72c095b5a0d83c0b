#pragma once

#include "velmar_work_export.h"

#include <QString>

/// The name of a room role: 10 to 20 "房管" (room administrator), 30 "主播" (the streamer),
/// 40 "超管" (platform administrator), any other number an empty text.
VELMAR_WORK_EXPORT QString GetRoomJobStr(int job);
