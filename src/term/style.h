#pragma once

#include <string>
#include <string_view>

#include "term/color_profile.h"

namespace brenvik::term {

enum class BorderKind { None, Normal, Rounded };

struct Sides {
  bool top = true;
  bool right = true;
  bool bottom = true;
  bool left = true;
};

// An immutable text style: each setter returns a changed copy.
//   Style().Bold().Foreground("99").Render("Titre")
// Colours are palette indices given as text ("9", "99", "237"), lowered to what the profile
// supports. Rendering turns tabs into four spaces and CRLF into LF, styles each line, pads
// shorter lines to the widest one (display width), then adds padding and borders.
class Style {
 public:
  Style Foreground(std::string color) const;
  Style Background(std::string color) const;
  Style Bold(bool on = true) const;
  Style Faint(bool on = true) const;
  Style Underline(bool on = true) const;
  Style Reverse(bool on = true) const;
  Style Border(BorderKind kind, Sides sides = {}) const;
  Style BorderForeground(std::string color) const;
  Style Padding(int top, int right, int bottom, int left) const;

  // Renders for standard output's colour profile.
  std::string Render(std::string_view text) const;
  std::string Render(std::string_view text, ColorProfile profile) const;

 private:
  std::string foreground_;
  std::string background_;
  bool bold_ = false;
  bool faint_ = false;
  bool underline_ = false;
  bool reverse_ = false;
  BorderKind border_ = BorderKind::None;
  Sides borderSides_;
  std::string borderForeground_;
  int padTop_ = 0, padRight_ = 0, padBottom_ = 0, padLeft_ = 0;
};

}  // namespace brenvik::term
