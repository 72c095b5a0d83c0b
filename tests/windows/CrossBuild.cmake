cmake_minimum_required(VERSION 3.20)
# Configures (once) and builds the Windows cross-build: the deliverables without Qt and their Windows
# test programs, with the mingw-w64 toolchain file, in BINARY_DIR.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DGENERATOR=Ninja [-DCCACHE=/usr/bin/ccache] -P CrossBuild.cmake
if(NOT EXISTS ${BINARY_DIR}/CMakeCache.txt)
  set(args -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
    -DVELMAR_QT=OFF -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/toolchains/mingw-w64-x86_64.cmake)
  if(CCACHE)
    list(APPEND args -DCMAKE_C_COMPILER_LAUNCHER=${CCACHE} -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE ${BINARY_DIR}/CMakeCache.txt) # configure again next time
    message(FATAL_ERROR "configuring the Windows cross-build failed")
  endif()
endif()
# Two jobs: CTest runs other tests beside this one.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} -j 2 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Windows cross-build failed")
endif()
