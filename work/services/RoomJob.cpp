/*
 * Maps a room role number to its display text; other numbers give empty text.
 */
#include "RoomJob.h"

QString GetRoomJobStr(int job)
{
    if (job >= 10 && job <= 20)
        return QStringLiteral("房管");
    if (job == 30)
        return QStringLiteral("主播");
    if (job == 40)
        return QStringLiteral("超管");
    return QString();
}
