#include "config/yaml_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <regex>

#include "core/text.h"

namespace brenvik::config {

namespace {

constexpr int kIndent = 4;
// Longest key that YAML readers accept in the short "key:" form.
constexpr std::size_t kMaxImplicitKey = 1024;

// Plain texts that YAML 1.1 or 1.2 readers resolve to something else than a string: null,
// booleans (with the 1.1 yes/no/on/off), integers (binary, octal, hexadecimal, sexagesimal, with
// underscores), floats (with infinities and NaN), dates and times, and the merge and value keys.
bool resolvesToOtherType(std::string_view text) {
  // Long texts are only checked for the characters a number or a time can be made of: quoting a
  // string needlessly is harmless, and the pattern below is not meant for long inputs.
  if (text.size() > 64) {
    return std::all_of(text.begin(), text.end(), [](char c) {
      return std::string_view("0123456789_+-.:eEpPxXoObBaAcCdDfFtTzZ ").find(c) !=
             std::string_view::npos;
    });
  }
  static const std::regex kOtherType(
      "~|null|Null|NULL"
      "|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      "|[-+]?0b[01_]+|[-+]?0o?[0-7_]+|[-+]?[0-9][0-9_]*|[-+]?0x[0-9a-fA-F_]+"
      "|[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"
      "|[-+]?([0-9][0-9_]*\\.[0-9_]*|\\.[0-9][0-9_]*)([eE][-+]?[0-9]+)?"
      "|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+|[-+]?0[xX][0-9a-fA-F_.]*[pP][-+]?[0-9]+"
      "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)|[-+]?([iI][nN][fF]([iI][nN][iI][tT][yY])?|[nN][aA]["
      "nN])"
      "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}"
      "(([Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(\\.[0-9]*)?([ "
      "\\t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?)?"
      "|<<|=");
  return std::regex_match(text.begin(), text.end(), kOtherType);
}

// Characters a plain scalar may hold: printable, and neither a line break nor a byte order mark.
bool printable(char32_t r) {
  if (r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F)) return false;
  return r != 0x2028 && r != 0x2029 && r != 0xFEFF && r != 0xFFFE && r != 0xFFFF;
}

bool allPrintable(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const core::Rune r = core::DecodeRune(text, pos);
    if (!printable(r.value)) return false;
    pos += r.size;
  }
  return true;
}

// Whether the text can be written plain and read back unchanged.
bool canBePlain(std::string_view text) {
  if (text.empty() || !allPrintable(text)) return false;
  if (text.front() == ' ' || text.back() == ' ') return false;
  if (std::string_view(",[]{}#&*!|>'\"%@`?:").find(text.front()) != std::string_view::npos) {
    return false;
  }
  if (text.front() == '-' && (text.size() == 1 || text[1] == ' ')) return false;
  if (text.starts_with("---") || text.starts_with("...")) return false;
  if (text.back() == ':' || text.find(": ") != std::string_view::npos) return false;
  if (text.find(" #") != std::string_view::npos) return false;
  return !resolvesToOtherType(text);
}

void appendEscaped(std::string& out, char32_t r) {
  switch (r) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case 0x00:
      out += "\\0";
      return;
    case 0x07:
      out += "\\a";
      return;
    case 0x08:
      out += "\\b";
      return;
    case 0x09:
      out += "\\t";
      return;
    case 0x0A:
      out += "\\n";
      return;
    case 0x0B:
      out += "\\v";
      return;
    case 0x0C:
      out += "\\f";
      return;
    case 0x0D:
      out += "\\r";
      return;
    case 0x1B:
      out += "\\e";
      return;
    case 0x2028:
      out += "\\L";
      return;
    case 0x2029:
      out += "\\P";
      return;
    default:
      break;
  }
  if (r <= 0xFF && !printable(r)) {
    out += fmt::format("\\x{:02X}", static_cast<unsigned>(r));
  } else if (!printable(r)) {
    out += fmt::format("\\u{:04X}", static_cast<unsigned>(r));
  } else {
    core::AppendRune(out, r);
  }
}

std::string doubleQuoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const core::Rune r = core::DecodeRune(text, pos);
    appendEscaped(out, r.value);
    pos += r.size;
  }
  out += '"';
  return out;
}

}  // namespace

std::string YAMLString(std::string_view text) {
  const std::string valid = core::ToValidUTF8(text);
  return canBePlain(valid) ? valid : doubleQuoted(valid);
}

void YAMLWriter::key(int depth, std::string_view name) {
  const std::string indent(static_cast<std::size_t>(depth * kIndent), ' ');
  const std::string rendered = YAMLString(name);
  if (rendered.size() <= kMaxImplicitKey) {
    text_ += indent + rendered + ":";
  } else {
    text_ += indent + "? " + rendered + "\n" + indent + ":";
  }
}

void YAMLWriter::Value(int depth, std::string_view name, std::string_view value) {
  key(depth, name);
  text_ += ' ';
  text_ += value;
  text_ += '\n';
}

void YAMLWriter::Mapping(int depth, std::string_view name) {
  key(depth, name);
  text_ += '\n';
}

void YAMLWriter::Sequence(int depth, std::string_view name, const std::vector<std::string>& items) {
  Mapping(depth, name);
  const std::string indent(static_cast<std::size_t>((depth + 1) * kIndent), ' ');
  for (const std::string& item : items) text_ += indent + "- " + YAMLString(item) + "\n";
}

}  // namespace brenvik::config
