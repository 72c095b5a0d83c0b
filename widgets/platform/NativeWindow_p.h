#pragma once
// Native window touches that only some platforms need; the others get no-ops.
class QWidget;

/// Clears the window-class drop shadow of w's native window (Windows); nothing elsewhere.
void VelmarRemoveNativeDropShadow(QWidget* w);
