/*
 * Cuts text to a display width while keeping escape sequences whole, stepping piece by piece as
 * PieceLength splits it, and reserving the width of the tail when it fits.
 */
#include "term/truncate.h"

#include "core/grapheme.h"
#include "core/text.h"

namespace brenvik::term {

std::size_t PieceLength(std::string_view text, std::size_t pos) {
  if (text[pos] == '\x1b') return core::EscapeLength(text, pos);
  return core::GraphemeLength(text, pos);
}

std::string Truncate(std::string_view text, std::size_t width, std::string_view tail) {
  if (core::DisplayWidth(text) <= width) return std::string(text);
  const std::size_t tailWidth = core::DisplayWidth(tail);
  if (tailWidth > width) tail = {};
  const std::size_t room = width - core::DisplayWidth(tail);
  std::string out;
  std::size_t used = 0;
  bool styled = false;
  // Example: "abcdef" at width 4 with tail "…" leaves room 3 and gives "abc…"; escapes before the
  // cut are kept and closed with a reset.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::string_view piece = text.substr(pos, PieceLength(text, pos));
    const std::size_t w = core::DisplayWidth(piece);
    if (piece.starts_with('\x1b')) {
      styled = true;
    } else if (used + w > room) {
      break;
    }
    out.append(piece);
    used += w;
    pos += piece.size();
  }
  out.append(tail);
  if (styled) out += "\x1b[0m";
  return out;
}

}  // namespace brenvik::term
