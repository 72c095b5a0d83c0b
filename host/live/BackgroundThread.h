#pragma once

/// Makes the calling thread yield to the host's GUI thread: the push thread encodes a whole picture
/// at a time, and on a machine with few cores it must not delay the frame the host is composing.
/// A frame the encoder cannot keep up with is dropped and counted by the pusher instead.
void LowerCurrentThreadPriority();
