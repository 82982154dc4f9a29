#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "support/temp_dir.h"

namespace brenvik::ssh {

// Bytes that do not compress.
inline std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = generator();
    for (std::size_t j = 0; j < 8 && i + j < size; ++j)
      bytes[i + j] = static_cast<char>(v >> (8 * j));
  }
  return bytes;
}

// A site with everything the upload must handle: the excluded names at the top and the same
// names deeper down (where only .env, a secret, is left out), non-ASCII and long names, an
// executable, empty directories, links.
inline void makeSiteTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  using testing::WriteFile;
  WriteFile(root / ".git" / "config", "[core]\n");
  WriteFile(root / "node_modules" / "x" / "index.js", "x\n");
  WriteFile(root / ".env", "SECRET=1\n");
  WriteFile(root / ".brenvik.yml", "production: {}\n");
  WriteFile(root / "public" / ".env.example", "SECRET=\n");
  WriteFile(root / "public" / "index.html", "<h1>new</h1>\n");
  WriteFile(root / "src" / ".env", "LOCAL=1\n");
  WriteFile(root / "lib" / "node_modules" / "a.js", "a\n");
  WriteFile(root / "café" / "crème brûlée.txt", "miam\n");
  WriteFile(root / "long" / std::string(150, 'n'), "long name\n");
  WriteFile(root / "assets" / "blob.bin", randomBytes(3'000'000, 1));
  WriteFile(root / "bin" / "run.sh", "#!/bin/sh\n");
  fs::permissions(root / "bin" / "run.sh", fs::perms(0755));
  fs::create_directories(root / "empty");
  fs::create_directories(root / "nested" / "empty");
  fs::create_symlink("public/index.html", root / "home.html");
  fs::create_symlink("../../etc", root / "escape");
}

}  // namespace brenvik::ssh
