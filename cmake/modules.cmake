# One static library per module: brenvik_<name>, sources from src/<name>/, headers included
# as "<name>/<file>.h" from src/.
set(BRENVIK_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)

# Sources named *_posix.cpp are built everywhere but on Windows, *_windows.cpp only there: the
# two implementations of one interface.
function(brenvik_platform_sources out)
  set(kept ${ARGN})
  if(WIN32)
    list(FILTER kept EXCLUDE REGEX "_posix(_test)?\\.cpp$")
  else()
    list(FILTER kept EXCLUDE REGEX "_windows(_test)?\\.cpp$")
  endif()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

function(brenvik_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  brenvik_platform_sources(ARG_SOURCES ${ARG_SOURCES})
  add_library(brenvik_${name} STATIC ${ARG_SOURCES})
  target_include_directories(brenvik_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(brenvik_${name} PRIVATE ${BRENVIK_WARNINGS})
  target_link_libraries(brenvik_${name} PUBLIC ${ARG_DEPS})
endfunction()

# A test executable per module; each test case becomes a CTest test with the given label (and the
# test PROPERTIES given, as name value pairs).
# Tests find the built program through BRENVIK_BINARY and fixtures through BRENVIK_SOURCE_DIR.
function(brenvik_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  brenvik_platform_sources(ARG_SOURCES ${ARG_SOURCES})
  if(WIN32)
    brenvik_windows_test_sources(windows_sources ${ARG_LABEL} ${ARG_SOURCES})
    if(NOT windows_sources)
      # Left out of the Windows build, but still a target for the lines that configure it.
      add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
      return()
    endif()
    set(ARG_SOURCES ${windows_sources})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BRENVIK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} brenvik_test_support GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    BRENVIK_BINARY="$<TARGET_FILE:brenvik>"
    BRENVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(${name} brenvik)
  if(CMAKE_CROSSCOMPILING)
    # One test per executable, run under the emulator (Wine) by ctest.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL})
    return()
  endif()
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})  # seconds, for each test case
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} ${timeout} ${ARG_PROPERTIES}
    DISCOVERY_TIMEOUT 30)
endfunction()
