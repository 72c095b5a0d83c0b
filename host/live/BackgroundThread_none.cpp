/*
 * Leaves the calling thread's priority unchanged, so the push thread competes with the GUI thread
 * at its usual priority.
 */
#include "BackgroundThread.h"

void LowerCurrentThreadPriority()
{
}
