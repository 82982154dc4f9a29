# One static library per module: brenvik_<name>, sources from src/<name>/, headers included
# as "<name>/<file>.h" from src/.
set(BRENVIK_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough)

function(brenvik_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(brenvik_${name} STATIC ${ARG_SOURCES})
  target_include_directories(brenvik_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(brenvik_${name} PRIVATE ${BRENVIK_WARNINGS})
  target_link_libraries(brenvik_${name} PUBLIC ${ARG_DEPS})
endfunction()

# A test executable per module; each test case becomes a CTest test with the given label.
# Tests find the built program through BRENVIK_BINARY and fixtures through BRENVIK_SOURCE_DIR.
function(brenvik_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BRENVIK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} brenvik_test_support GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    BRENVIK_BINARY="$<TARGET_FILE:brenvik>"
    BRENVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(${name} brenvik)
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})  # seconds, for each test case
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} ${timeout} DISCOVERY_TIMEOUT 30)
endfunction()
