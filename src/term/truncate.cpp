#include "term/truncate.h"

#include "core/text.h"

namespace brenvik::term {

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
      const std::size_t length = core::EscapeLength(text, pos);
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
