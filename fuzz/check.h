#pragma once

// What the fuzz targets share besides the code they exercise.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace brenvik::fuzz {

// Stops the run the way a crash does when a property of the code under test does not hold, so
// that libFuzzer saves the input.
inline void Require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

inline std::string Text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace brenvik::fuzz
