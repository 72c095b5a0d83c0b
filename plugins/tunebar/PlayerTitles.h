#pragma once

#include <QString>
#include <QStringList>

/// The rules that turn a music player's window title into the line shown: which of a player's
/// window titles name a song, and how the song title is decorated per player. Pure functions.
namespace PlayerTitles {

/// The supported players' executable names, in scan order.
QStringList Players();

/// True when `title` is a song title for the player `processName`: never for an empty title or an
/// unknown player; otherwise unless the title is one of the player's auxiliary windows (exact,
/// case-sensitive; a few patterns match by containment).
bool IsSongTitle(const QString& processName, const QString& title);

/// The line shown for `title` of `processName`: "请打开音乐播放器" for an empty title; QQ Music
/// drops the title's last two characters (when longer than two) and appends "- QQ音乐"; Cloud
/// Music appends "- 网易云音乐"; every other player's title is shown unchanged.
QString DisplayText(const QString& title, const QString& processName);

/// The text shown when no player plays.
QString NoPlayerText();

} // namespace PlayerTitles
