#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brenvik::config {

// A string as a YAML scalar: plain wherever that reads back as the same string in YAML 1.1 and
// 1.2 readers, otherwise double-quoted with escapes (also for strings that would read back as a
// null, a boolean, a number or a time). Invalid UTF-8 bytes become U+FFFD.
std::string YAMLString(std::string_view text);

// Block-style YAML written line by line: mappings indented by four spaces per level, sequence
// items four columns to the right of their key. The caller walks its records in the order the
// keys are to appear.
class YAMLWriter {
 public:
  // "key: value" (value already rendered, as by YAMLString).
  void Value(int depth, std::string_view key, std::string_view value);
  // "key:" opening a mapping whose entries follow one level deeper.
  void Mapping(int depth, std::string_view key);
  // "key:" followed by one "- item" line per item.
  void Sequence(int depth, std::string_view key, const std::vector<std::string>& items);

  const std::string& Text() const { return text_; }

 private:
  void key(int depth, std::string_view key);

  std::string text_;
};

}  // namespace brenvik::config
