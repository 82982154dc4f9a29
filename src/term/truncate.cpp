#include "term/truncate.h"

#include "core/text.h"

namespace brenvik::term {

namespace {

// Length of the escape sequence at `pos` (text[pos] is ESC): CSI sequences end with a byte in
// 0x40..0x7E, OSC sequences with BEL or ESC \, others after two bytes.
std::size_t escapeLength(std::string_view text, std::size_t pos) {
  std::size_t i = pos + 1;
  if (i >= text.size()) return 1;
  if (text[i] == '[') {
    for (++i; i < text.size(); ++i) {
      if (text[i] >= 0x40 && text[i] <= 0x7e) return i + 1 - pos;
    }
  } else if (text[i] == ']') {
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\a') return i + 1 - pos;
      if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') return i + 2 - pos;
    }
  } else {
    return 2;
  }
  return text.size() - pos;
}

}  // namespace

std::string Truncate(std::string_view text, std::size_t width, std::string_view tail) {
  if (core::DisplayWidth(text) <= width) return std::string(text);
  const std::size_t tailWidth = core::DisplayWidth(tail);
  if (tailWidth > width) tail = {};
  const std::size_t room = width - core::DisplayWidth(tail);
  std::string out;
  std::size_t used = 0;
  bool styled = false;
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == '\x1b') {
      const std::size_t length = escapeLength(text, pos);
      out.append(text.substr(pos, length));
      styled = true;
      pos += length;
      continue;
    }
    const core::Rune rune = core::DecodeRune(text, pos);
    const std::size_t w = rune.valid ? static_cast<std::size_t>(core::RuneWidth(rune.value)) : 1;
    if (used + w > room) break;
    out.append(text.substr(pos, rune.size));
    used += w;
    pos += rune.size;
  }
  out.append(tail);
  if (styled) out += "\x1b[0m";
  return out;
}

}  // namespace brenvik::term
