# Cross-build for 64-bit Windows with Debian's mingw-w64 (packages mingw-w64, g++-mingw-w64-x86-64):
#   cmake -S . -B build/mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
# The top-level project then builds only what needs no Qt (see VELMAR_QT there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMAR_MINGW_TRIPLET x86_64-w64-mingw32)
# The "win32" thread model: the code uses Win32 threads itself and needs no winpthread DLL.
set(CMAKE_C_COMPILER ${VELMAR_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VELMAR_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${VELMAR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMAR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained binaries: the GCC and C++ runtimes are linked in, only system DLLs are imported,
# so a program runs from a bare folder (and under Wine) without libstdc++-6.dll beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
