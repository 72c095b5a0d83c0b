include(GenerateExportHeader)

# velmar_shared_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A shared library with an export header "<name>_export.h" (macro <NAME>_EXPORT).
function(velmar_shared_library name)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  string(TOUPPER ${name} upper)
  generate_export_header(${name} BASE_NAME ${upper}
    EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/${name}_export.h)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# velmar_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENV ...])
# A Qt Test executable registered with CTest, linked with the test-support library (tests/common).
# It runs offscreen, under the sanitizer options of the tree, with XDG folders of its own (settings in
# XDG_CONFIG_HOME, so no test reads or writes the user's settings even before it calls
# VelmarTest::UsePrivateSettings; the programs' logs, caches and data in XDG_STATE_HOME,
# XDG_CACHE_HOME and XDG_DATA_HOME). Label "x11" for tests that start their own Xvfb, "netns" for
# network namespaces.
function(velmar_add_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test velmar_testsupport ${A_LIBS})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;VELMAR_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELMAR_BIN_DIR=${CMAKE_BINARY_DIR}/bin;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/settings/${name};XDG_STATE_HOME=${CMAKE_CURRENT_BINARY_DIR}/xdg/${name}/state;XDG_CACHE_HOME=${CMAKE_CURRENT_BINARY_DIR}/xdg/${name}/cache;XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/xdg/${name}/data;${A_ENV}")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# velmar_add_bench(name SOURCES ... [LIBS ...]): a benchmark program in bin/bench/.
function(velmar_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/bench)
endfunction()

# velmar_windows_check(target files...): the Windows-only files of a target (*_win.cpp) that a Linux
# build leaves out. tests/windows compiles each of them with the mingw-w64 compiler against the
# target's include folders and definitions (to an object file), so a Windows file that does not compile
# fails the tests here too. Does nothing when building for Windows, where they are compiled anyway.
function(velmar_windows_check target)
  if(WIN32)
    return()
  endif()
  foreach(file IN LISTS ARGN)
    get_filename_component(path ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY VELMAR_WINDOWS_CHECKS "${target}|${path}")
  endforeach()
endfunction()

# velmar_check_folders_listed([FOLDERS pattern ...] [LEFT_OUT folder "reason" ...])
# Called at the end of a CMakeLists.txt that lists its folders by name (add_subdirectory): every
# folder matching FOLDERS (relative patterns, default "*") that holds a CMakeLists.txt must have
# been added, or be named in LEFT_OUT with the reason, which is shown. So a folder never joins or
# leaves the build silently: a new folder not yet listed stops the configuration.
function(velmar_check_folders_listed)
  cmake_parse_arguments(A "" "" "FOLDERS;LEFT_OUT" ${ARGN})
  if(NOT A_FOLDERS)
    set(A_FOLDERS "*")
  endif()
  get_property(added DIRECTORY PROPERTY SUBDIRECTORIES)
  set(left_out)
  list(LENGTH A_LEFT_OUT n)
  set(i 0)
  while(i LESS n)
    list(GET A_LEFT_OUT ${i} folder)
    math(EXPR j "${i} + 1")
    if(j GREATER_EQUAL n)
      message(FATAL_ERROR "velmar_check_folders_listed: LEFT_OUT ${folder} needs a reason")
    endif()
    list(GET A_LEFT_OUT ${j} reason)
    list(APPEND left_out ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    message(STATUS "${folder} left out of the build: ${reason}")
    math(EXPR i "${i} + 2")
  endwhile()
  foreach(pattern IN LISTS A_FOLDERS)
    file(GLOB files ${CMAKE_CURRENT_SOURCE_DIR}/${pattern}/CMakeLists.txt)
    foreach(file IN LISTS files)
      get_filename_component(folder ${file} DIRECTORY)
      if(NOT folder IN_LIST added AND NOT folder IN_LIST left_out)
        file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${folder})
        file(RELATIVE_PATH here ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
        message(FATAL_ERROR "${name} has a CMakeLists.txt but ${here} does not list it: add it with "
                            "add_subdirectory, or name it in LEFT_OUT with the reason")
      endif()
    endforeach()
  endforeach()
endfunction()

# velmar_program_version(target): a program without Qt answers --version with the kit's version
# through the compile definition VELMAR_PROGRAM_VERSION, the project version of the top-level
# CMakeLists.txt (the one place it is written; the Qt programs read the same value with KitVersion()).
function(velmar_program_version target)
  target_compile_definitions(${target} PRIVATE VELMAR_PROGRAM_VERSION="${PROJECT_VERSION}")
endfunction()
