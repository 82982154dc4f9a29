/*
 * Makes a new directory under the system temporary directory for a test, named from the process id
 * and a random number.
 */
#include <windows.h>

#include <random>
#include <stdexcept>

#include "support/temp_dir.h"

namespace brenvik::testing {

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate =
        std::filesystem::temp_directory_path() /
        ("brenvik-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random()));
    // False when the name exists already; another random name is then drawn, 100 tries at most.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary directory could be created");
}

}  // namespace brenvik::testing
