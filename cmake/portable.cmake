# BRENVIK_PORTABLE=ON, for the release build (scripts/release): fmt, yaml-cpp and the C++ runtime
# are linked into the program. It then needs only the C library at start, besides the libraries
# it opens on first use, and runs on Linux systems that lack those packages (the tarball's
# users). Modules link brenvik_fmt and brenvik_yaml_cpp instead of the packages' targets.
option(BRENVIK_PORTABLE "Link fmt, yaml-cpp and the C++ runtime into the program" OFF)

find_package(fmt REQUIRED)
find_package(yaml-cpp REQUIRED)
add_library(brenvik_fmt INTERFACE)
add_library(brenvik_yaml_cpp INTERFACE)
if(BRENVIK_PORTABLE AND NOT WIN32)
  target_link_libraries(brenvik_fmt INTERFACE fmt::fmt-header-only)
  # Debian ships yaml-cpp's archive beside its shared library; its CMake target names the latter.
  find_library(BRENVIK_YAML_CPP_ARCHIVE libyaml-cpp.a REQUIRED)
  target_link_libraries(brenvik_yaml_cpp INTERFACE ${BRENVIK_YAML_CPP_ARCHIVE})
  target_include_directories(brenvik_yaml_cpp INTERFACE
    $<TARGET_PROPERTY:yaml-cpp,INTERFACE_INCLUDE_DIRECTORIES>)
  add_link_options(-static-libstdc++ -static-libgcc)
else()
  target_link_libraries(brenvik_fmt INTERFACE fmt::fmt)
  target_link_libraries(brenvik_yaml_cpp INTERFACE yaml-cpp)
endif()
