# The Windows build (cross-compiled with cmake/mingw-w64-x86_64.cmake, see scripts/build-windows):
# the libraries that the POSIX build opens at run time are linked statically here, so that
# brenvik.exe is one file that needs no DLL.
# windows.h without the old winsock.h (libssh and libcurl include winsock2.h) nor min/max.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
# A false alarm of GCC 12 at -O3 on std::string's operator+ (its bug 105329).
add_compile_options(-Wno-restrict)

# Static archives only, never the DLL import libraries beside them (the platform's defaults,
# set after the toolchain file, would prefer those).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(CURL CONFIG REQUIRED)

find_path(LIBSSH_INCLUDE_DIR libssh/libssh.h REQUIRED)
find_library(LIBSSH_LIBRARY ssh REQUIRED)
find_library(GCRYPT_LIBRARY gcrypt REQUIRED)
find_library(GPG_ERROR_LIBRARY gpg-error REQUIRED)
add_library(brenvik_libssh INTERFACE)
target_include_directories(brenvik_libssh SYSTEM INTERFACE ${LIBSSH_INCLUDE_DIR})
target_compile_definitions(brenvik_libssh INTERFACE LIBSSH_STATIC)
target_link_libraries(brenvik_libssh INTERFACE ${LIBSSH_LIBRARY} ${GCRYPT_LIBRARY}
  ${GPG_ERROR_LIBRARY} ZLIB::ZLIB ws2_32 iphlpapi)

find_path(LIBARCHIVE_INCLUDE_DIR archive.h REQUIRED)
find_library(LIBARCHIVE_LIBRARY archive REQUIRED)
add_library(brenvik_libarchive INTERFACE)
target_include_directories(brenvik_libarchive SYSTEM INTERFACE ${LIBARCHIVE_INCLUDE_DIR})
target_compile_definitions(brenvik_libarchive INTERFACE LIBARCHIVE_STATIC)
target_link_libraries(brenvik_libarchive INTERFACE ${LIBARCHIVE_LIBRARY} ZLIB::ZLIB)

# Called once the modules exist.
function(brenvik_link_windows_libraries)
  target_link_libraries(brenvik_api PUBLIC CURL::libcurl)
  target_link_libraries(brenvik_ssh PUBLIC brenvik_libarchive brenvik_libssh bcrypt)
  # wmain: the arguments in UTF-16 (src/main_windows.cpp).
  target_link_options(brenvik PRIVATE -municode)
endfunction()

# The test sources that also run on Windows (under Wine on Debian), besides the *_windows_test.cpp
# ones: the unit tests that need no POSIX system. The others start shells, servers (sshd, the
# API stand-in), pseudo-terminals and tmux, or look at permission bits and signals.
set(BRENVIK_WINDOWS_TEST_SOURCES
  api/decode_test.cpp api/errors_test.cpp
  cli/command_test.cpp cli/flag_set_test.cpp
  cmd/exit_status_test.cpp cmd/error_summary_test.cpp cmd/github_test.cpp cmd/hand_over_test.cpp
  config/yaml_writer_test.cpp
  core/error_test.cpp core/text_test.cpp core/json_test.cpp
  deploy/quiet_runner_test.cpp deploy/laravel_test.cpp
  deploy/laravel_setup_test.cpp deploy/static_deployer_test.cpp
  deploy/adapters_test.cpp
  os/platform_test.cpp
  ssh/messages_test.cpp ssh/pipe_test.cpp
  term/style_test.cpp term/key_test.cpp term/renderer_test.cpp term/list_test.cpp
  tui/services_screen_test.cpp tui/history_screen_test.cpp tui/app_test.cpp)

# Keeps, of a unit test's sources, those in the list above and the Windows ones.
function(brenvik_windows_test_sources out label)
  set(kept)
  if(label STREQUAL "unit")
    file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    foreach(source IN LISTS ARGN)
      if("${dir}/${source}" IN_LIST BRENVIK_WINDOWS_TEST_SOURCES OR source MATCHES "_windows_test\\.cpp$")
        list(APPEND kept ${source})
      endif()
    endforeach()
  endif()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()
