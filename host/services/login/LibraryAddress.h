#pragma once

#include <QString>

/// The file of the shared library (or program) that holds `address`, as the system loaded it; empty
/// when the system does not say. One file per platform: LibraryAddress_posix.cpp, _win.cpp.
QString LibraryFileOf(const void* address);
