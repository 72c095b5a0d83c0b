#include "NativeWindow_p.h"

// X11 and Wayland pop-ups have no class-wide drop shadow to clear.
void VelmarRemoveNativeDropShadow(QWidget*)
{
}
