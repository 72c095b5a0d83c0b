cmake_minimum_required(VERSION 3.20)
# Compiles one Windows file with the mingw-w64 compiler to an object file (OBJECT; through CCACHE when
# given, so an unchanged file costs nothing the next time) against the include folders and
# definitions of its Linux target. Of the target's folders it keeps this tree's own (-I) and Qt's
# (-isystem, so only our own code is held to the warnings); the rest are the Linux system's and other
# Linux libraries' headers, which a Windows build does not have, and Qt's mkspecs folder, whose
# qplatformdefs.h is the Linux one.
#   cmake -DCOMPILER=... [-DCCACHE=...] -DSOURCE=... -DOBJECT=... -DINCLUDES=a;b -DDEFINES=X;Y -DOWN_DIRS=src;build
#         -DQT_INCLUDE_ROOT=/usr/include/x86_64-linux-gnu/qt5 -P WindowsCompileCheck.cmake
set(args -c -std=c++17 -Wall -Wextra -Wno-unused-parameter -Werror)
function(under dir roots out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(root IN LISTS roots)
    string(FIND "${dir}/" "${root}/" at)
    if(at EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()
foreach(dir IN LISTS INCLUDES)
  under("${dir}" "${OWN_DIRS}" own)
  under("${dir}" "${QT_INCLUDE_ROOT}" qt)
  if(own)
    list(APPEND args "-I${dir}")
  elseif(qt)
    list(APPEND args -isystem "${dir}")
  endif()
endforeach()
foreach(def IN LISTS DEFINES)
  if(NOT def STREQUAL "")
    list(APPEND args "-D${def}")
  endif()
endforeach()
get_filename_component(folder ${OBJECT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${CCACHE} ${COMPILER} ${args} -o ${OBJECT} ${SOURCE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SOURCE} does not compile for Windows")
endif()
