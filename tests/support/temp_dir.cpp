/*
 * File helpers for the tests: removing a TempDir, whole-file reads and writes, splitting text into
 * lines, and listing or comparing directory trees. Tree lists the paths below a directory;
 * TreeDifferences compares two maps of the kind TreeState builds.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brenvik::testing {

TempDir::~TempDir() {
  // Errors go into ec and are never thrown, so the destructor cannot throw; whatever cannot be
  // removed stays where it is.
  std::error_code ec;
  // Tests may leave read-only directories behind; make them writable before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Links are not followed, so directories outside the tree keep their permissions.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  // Missing parent directories are created first.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Checked after the write, so this catches both a failed open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  // Copies the whole stream buffer; binary mode keeps the bytes as they are.
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A last line without a line feed still counts, and a trailing line feed adds no empty line:
  // "a\nb\n" gives {a, b}.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Tree(const std::filesystem::path& dir) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string path = std::filesystem::relative(entry.path(), dir).string();
    // After sorting, a directory's name comes before its content: "d/" sorts before "d/f".
    if (entry.is_directory() && !entry.is_symlink()) path += "/";
    paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> TreeDifferences(const std::map<std::string, std::string>& before,
                                         const std::map<std::string, std::string>& after) {
  std::vector<std::string> found;
  // Paths only in `before` give "- ", changed state strings give "~ ", both in `before`'s order;
  // additions follow as "+ ".
  for (const auto& [path, state] : before) {
    const auto now = after.find(path);
    if (now == after.end()) {
      found.push_back("- " + path);
    } else if (now->second != state) {
      found.push_back("~ " + path);
    }
  }
  for (const auto& [path, state] : after) {
    if (!before.contains(path)) found.push_back("+ " + path);
  }
  return found;
}

}  // namespace brenvik::testing
