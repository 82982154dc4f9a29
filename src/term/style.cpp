/*
 * Turns a Style's settings into terminal text. Attributes and palette colours become one SGR
 * parameter list, which is applied to each line on its own. The lines are then padded to a common
 * display width and framed by padding and an optional border. Palette indices are kept for richer
 * profiles, mapped to one of the 16 basic colours for ANSI, and dropped for Ascii. Each setter
 * copies the whole Style, so a chain never changes the Style it started from.
 */
#include "term/style.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "core/text.h"

namespace brenvik::term {

namespace {

struct Rgb {
  int r, g, b;
};

// The xterm palette: 16 basic colours, a 6×6×6 cube, then 24 greys.
Rgb paletteRgb(int index) {
  static constexpr std::array<Rgb, 16> kBasic = {{{0, 0, 0},       {128, 0, 0},   {0, 128, 0},
                                                 {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
                                                 {0, 128, 128},   {192, 192, 192}, {128, 128, 128},
                                                 {255, 0, 0},     {0, 255, 0},   {255, 255, 0},
                                                 {0, 0, 255},     {255, 0, 255}, {0, 255, 255},
                                                 {255, 255, 255}}};
  if (index < 16) return kBasic[static_cast<std::size_t>(index)];
  if (index < 232) {
    static constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
    // Example: index 100 gives i = 84, so the levels are 84/36 = 2, 84/6%6 = 2 and 84%6 = 0, that
    // is (135, 135, 0); grey 232 is 8 and grey 255 is 8 + 23 × 10 = 238.
    const int i = index - 16;
    return {kLevels[static_cast<std::size_t>(i / 36)], kLevels[static_cast<std::size_t>(i / 6 % 6)],
            kLevels[static_cast<std::size_t>(i % 6)]};
  }
  const int grey = 8 + (index - 232) * 10;
  return {grey, grey, grey};
}

// The four basic entries whose three channels are equal.
bool isGrey(int basicIndex) {
  return basicIndex == 0 || basicIndex == 7 || basicIndex == 8 || basicIndex == 15;
}

// The closest of the 16 basic colours; a clearly coloured entry never degrades to a grey, so
// that a violet stays a violet rather than the nearer light grey.
int nearestBasic(int index) {
  const Rgb c = paletteRgb(index);
  // An entry is saturated when its channel spread exceeds 64. Example: 99 is (135, 95, 255),
  // spread 160. Light grey at distance 16627 is nearer than bright magenta (13) at 23425, but
  // greys are skipped, so 13 wins.
  const bool saturated = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 64;
  int best = 0;
  // -1 means no candidate yet; a tie keeps the lower index, since only a strictly smaller distance
  // replaces the best.
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    if (saturated && isGrey(i)) continue;
    const Rgb p = paletteRgb(i);
    const long d = long(c.r - p.r) * (c.r - p.r) + long(c.g - p.g) * (c.g - p.g) +
                   long(c.b - p.b) * (c.b - p.b);
    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

// The basic colour standing for palette entry `index` (16 to 255). A dark grey text lowered to
// black would vanish on the dark background most terminals have: it becomes bright black (grey)
// instead, as visible on dark backgrounds as on light ones. Only the palette's pure black (16)
// stays black.
int lowered(int index, bool background) {
  constexpr int kBlack = 0, kBrightBlack = 8, kPaletteBlack = 16;
  const int basic = nearestBasic(index);
  // Example: 236 is (48, 48, 48), not saturated, and black is nearest at distance 6912, so as a
  // foreground it becomes 8; as a background it stays 0.
  if (!background && basic == kBlack && index != kPaletteBlack) return kBrightBlack;
  return basic;
}

std::optional<int> paletteIndex(std::string_view color) {
  int index = 0;
  const auto [end, ec] = std::from_chars(color.data(), color.data() + color.size(), index);
  // The whole text must be the number: trailing characters, a sign, spaces or a value outside 0 to
  // 255 give no colour, and no parameter is added.
  if (ec != std::errc() || end != color.data() + color.size() || index < 0 || index > 255) {
    return std::nullopt;
  }
  return index;
}

// Foreground codes; a background code is the foreground one plus 10.
std::string basicSequence(int index, int offset) {
  // Example: 3 gives 33, 9 gives 90 + 1 = 91, and 9 as a background gives 101.
  return std::to_string((index < 8 ? 30 + index : 90 + index - 8) + offset);
}

// The SGR parameters selecting palette colour `color` ("92", "38;5;99", "44", "48;5;62"), empty
// when the profile has no colours or the text is not a palette index.
std::string colorSequence(std::string_view color, ColorProfile profile, bool background) {
  const auto index = paletteIndex(color);
  if (!index || profile == ColorProfile::Ascii) return "";
  const int offset = background ? 10 : 0;
  if (*index < 16) return basicSequence(*index, offset);
  if (profile == ColorProfile::ANSI) return basicSequence(lowered(*index, background), offset);
  return (background ? "48;5;" : "38;5;") + std::to_string(*index);
}

std::string wrap(std::string_view text, const std::string& sgr) {
  // Each styled piece ends with a full reset, so a style never leaks into the fill, the padding,
  // the border or the next line.
  if (sgr.empty() || text.empty()) return std::string(text);
  return "\x1b[" + sgr + "m" + std::string(text) + "\x1b[0m";
}

std::vector<std::string> splitLines(std::string_view text) {
  std::string normalized;
  normalized.reserve(text.size());
  // Tabs are expanded before anything is measured; a lone '\r' is kept, and only one followed by
  // '\n' is dropped.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t') {
      normalized += "    ";
    } else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    } else {
      normalized += text[i];
    }
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = normalized.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(normalized.substr(start, nl - start));
  }
  // The rest after the last newline is always a line, so a trailing newline yields an empty last
  // line.
  lines.push_back(normalized.substr(start));
  return lines;
}

struct BorderGlyphs {
  const char* horizontal;
  const char* vertical;
  const char* topLeft;
  const char* topRight;
  const char* bottomLeft;
  const char* bottomRight;
};

BorderGlyphs glyphs(BorderKind kind) {
  if (kind == BorderKind::Rounded) return {"─", "│", "╭", "╮", "╰", "╯"};
  return {"─", "│", "┌", "┐", "└", "┘"};
}

std::string repeat(const char* piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

}  // namespace

Style Style::Foreground(std::string color) const {
  Style s = *this;
  s.foreground_ = std::move(color);
  return s;
}
Style Style::Background(std::string color) const {
  Style s = *this;
  s.background_ = std::move(color);
  return s;
}
Style Style::Bold(bool on) const {
  Style s = *this;
  s.bold_ = on;
  return s;
}
Style Style::Faint(bool on) const {
  Style s = *this;
  s.faint_ = on;
  return s;
}
Style Style::Underline(bool on) const {
  Style s = *this;
  s.underline_ = on;
  return s;
}
Style Style::Reverse(bool on) const {
  Style s = *this;
  s.reverse_ = on;
  return s;
}
Style Style::Border(BorderKind kind, Sides sides) const {
  Style s = *this;
  s.border_ = kind;
  s.borderSides_ = sides;
  return s;
}
Style Style::BorderForeground(std::string color) const {
  Style s = *this;
  s.borderForeground_ = std::move(color);
  return s;
}
Style Style::Padding(int top, int right, int bottom, int left) const {
  Style s = *this;
  s.padTop_ = top, s.padRight_ = right, s.padBottom_ = bottom, s.padLeft_ = left;
  return s;
}

std::string Style::Render(std::string_view text) const { return Render(text, StdoutProfile()); }

std::string Style::Render(std::string_view text, ColorProfile profile) const {
  // Parameters come in the order bold, underline, faint, reverse, foreground, background; for
  // example Bold plus Foreground("99") under a 256-colour profile gives "1;38;5;99".
  std::string sgr;
  if (profile != ColorProfile::Ascii) {
    auto add = [&sgr](std::string_view part) {
      if (part.empty()) return;
      if (!sgr.empty()) sgr += ';';
      sgr += part;
    };
    if (bold_) add("1");
    if (underline_) add("4");
    if (faint_) add("2");
    if (reverse_) add("7");
    add(colorSequence(foreground_, profile, false));
    add(colorSequence(background_, profile, true));
  }

  std::vector<std::string> lines = splitLines(text);
  std::size_t width = 0;
  for (const auto& line : lines) width = std::max(width, core::DisplayWidth(line));
  const std::string left(static_cast<std::size_t>(padLeft_), ' ');
  const std::string right(static_cast<std::size_t>(padRight_), ' ');
  std::vector<std::string> body;
  // The padding rows and the fill after each line are plain spaces outside the styled span, so a
  // background colour covers only the text itself.
  const std::string blank(width + left.size() + right.size(), ' ');
  for (int i = 0; i < padTop_; ++i) body.push_back(blank);
  for (const auto& line : lines) {
    const std::string fill(width - core::DisplayWidth(line), ' ');
    body.push_back(left + wrap(line, sgr) + fill + right);
  }
  for (int i = 0; i < padBottom_; ++i) body.push_back(blank);
  // blank holds only spaces, so its byte size equals the display width between the side borders,
  // which the top and bottom edges repeat.
  const std::size_t innerWidth = blank.size();

  if (border_ != BorderKind::None) {
    const BorderGlyphs g = glyphs(border_);
    const std::string borderSgr = colorSequence(borderForeground_, profile, false);
    const Sides& sd = borderSides_;
    auto edge = [&](const char* leftCorner, const char* rightCorner) {
      std::string row;
      if (sd.left) row += leftCorner;
      row += repeat(g.horizontal, innerWidth);
      if (sd.right) row += rightCorner;
      return wrap(row, borderSgr);
    };
    // Side glyphs go on every row, padding rows included, before the edges are inserted; a missing
    // side also drops its corners.
    for (auto& row : body) {
      row = (sd.left ? wrap(g.vertical, borderSgr) : "") + row +
            (sd.right ? wrap(g.vertical, borderSgr) : "");
    }
    if (sd.top) body.insert(body.begin(), edge(g.topLeft, g.topRight));
    if (sd.bottom) body.push_back(edge(g.bottomLeft, g.bottomRight));
  }

  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i > 0) out += '\n';
    out += body[i];
  }
  return out;
}

}  // namespace brenvik::term
