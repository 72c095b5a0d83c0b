cmake_minimum_required(VERSION 3.20)
# Makes the build tree's Wine prefix once (wineboot takes a while); later runs find it ready. Never
# on the user's display: wineboot runs without one.
#   cmake -DWINE=... -DWINESERVER=... -DPREFIX=... -P WinePrefix.cmake
set(stamp ${PREFIX}/velmar-prefix-ready)
if(EXISTS ${stamp})
  return()
endif()
file(REMOVE_RECURSE ${PREFIX}) # a prefix left half-made by an interrupted run
get_filename_component(parent ${PREFIX} DIRECTORY)
file(MAKE_DIRECTORY ${parent})
set(env ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
  WINEPREFIX=${PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
execute_process(COMMAND ${env} ${WINE} wineboot --init RESULT_VARIABLE rc)
execute_process(COMMAND ${env} ${WINESERVER} -w)
if(NOT rc EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "wineboot could not make the prefix ${PREFIX}")
endif()
file(TOUCH ${stamp})
