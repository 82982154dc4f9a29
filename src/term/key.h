#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brenvik::term {

// One key press, by name: the character itself for a printable key ("a", "G", "é", " "), else
// "enter", "esc", "backspace", "tab", "shift+tab", "up", "down", "left", "right", "home",
// "end", "pgup", "pgdown", "delete", "insert", "ctrl+a" … "ctrl+z" (but "ctrl+i" is "tab" and
// "ctrl+m" is "enter"), with "ctrl+", "alt+" and "shift+" prefixes where the terminal reports
// modifiers ("ctrl+up", "alt+x").
struct KeyMsg {
  std::string name;
};

// True for the key of one printable character, which text fields insert.
bool IsPrintable(const KeyMsg& key);

// Turns the bytes a terminal sends into keys. Complete keys are taken from the front of
// `pending`; an incomplete escape or UTF-8 sequence at its end stays there for the next read,
// unless `flush` is set (no more bytes came in time): then a lone ESC is "esc" and a cut
// sequence is dropped. Unknown escape sequences are consumed without a key.
std::vector<KeyMsg> DecodeKeys(std::string& pending, bool flush);

// A named set of keys with the help entry that describes it. A key matches when its name
// equals one of `keys` exactly. An empty help key keeps the binding out of help lines.
struct KeyBinding {
  std::vector<std::string> keys;
  std::string helpKey;
  std::string helpText;

  bool Matches(const KeyMsg& key) const;
};

}  // namespace brenvik::term
