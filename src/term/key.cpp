#include "term/key.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/text.h"

namespace brenvik::term {

namespace {

constexpr char kEsc = '\x1b';

// What one step of decoding found at the front of the bytes.
struct Token {
  std::size_t length = 0;           // bytes consumed
  std::optional<std::string> name;  // the key, none for a sequence we do not know
  bool incomplete = false;          // more bytes are needed to decide
};

Token incomplete() { return {0, std::nullopt, true}; }
Token skip(std::size_t length) { return {length, std::nullopt, false}; }
Token key(std::size_t length, std::optional<std::string> name) {
  return {length, std::move(name), false};
}

std::string controlName(unsigned char c) {
  switch (c) {
    case 0x00:
      return "ctrl+@";
    case 0x08:
    case 0x7f:
      return "backspace";
    case 0x09:
      return "tab";
    case 0x0a:
      return "ctrl+j";
    case 0x0d:
      return "enter";
    case 0x1b:
      return "esc";
    case 0x1c:
      return "ctrl+\\";
    case 0x1d:
      return "ctrl+]";
    case 0x1e:
      return "ctrl+^";
    case 0x1f:
      return "ctrl+_";
    default:
      return std::string("ctrl+") + static_cast<char>('a' + c - 1);
  }
}

// xterm reports modifiers as 1 + (shift 1 | alt 2 | ctrl 4).
std::string modifierPrefix(int parameter) {
  const int bits = parameter - 1;
  if (bits <= 0) return "";
  std::string prefix;
  if (bits & 4) prefix += "ctrl+";
  if (bits & 2) prefix += "alt+";
  if (bits & 1) prefix += "shift+";
  return prefix;
}

std::optional<std::string> letterKey(char final) {
  switch (final) {
    case 'A':
      return "up";
    case 'B':
      return "down";
    case 'C':
      return "right";
    case 'D':
      return "left";
    case 'H':
      return "home";
    case 'F':
      return "end";
    default:
      return std::nullopt;
  }
}

std::optional<std::string> tildeKey(int code) {
  switch (code) {
    case 1:
    case 7:
      return "home";
    case 2:
      return "insert";
    case 3:
      return "delete";
    case 4:
    case 8:
      return "end";
    case 5:
      return "pgup";
    case 6:
      return "pgdown";
    default:
      return std::nullopt;
  }
}

std::vector<int> parameters(std::string_view text) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    int value = 0;
    std::from_chars(text.data() + start, text.data() + end, value);
    out.push_back(value);
    start = end + 1;
  }
  return out;
}

// ESC [ parameters intermediates final.
Token csi(std::string_view bytes) {
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3f) ++i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2f) ++i;
  if (i >= bytes.size()) return incomplete();
  const char final = bytes[i];
  if (final < 0x40 || final > 0x7e) return skip(i);
  if (final == 'Z') return key(i + 1, "shift+tab");
  const std::vector<int> params = parameters(bytes.substr(2, i - 2));
  std::optional<std::string> name = final == '~' ? tildeKey(params[0]) : letterKey(final);
  if (name && params.size() > 1) *name = modifierPrefix(params[1]) + *name;
  return key(i + 1, std::move(name));
}

Token character(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x20 || lead == 0x7f) return key(1, controlName(lead));
  std::size_t size = 1;
  if (lead >= 0xC2 && lead <= 0xDF) size = 2;
  if (lead >= 0xE0 && lead <= 0xEF) size = 3;
  if (lead >= 0xF0 && lead <= 0xF4) size = 4;
  if (size > bytes.size()) return incomplete();
  const core::Rune rune = core::DecodeRune(bytes, 0);
  if (!rune.valid) return skip(1);
  return key(rune.size, std::string(bytes.substr(0, rune.size)));
}

Token escape(std::string_view bytes) {
  if (bytes.size() < 2) return incomplete();
  if (bytes[1] == '[') return csi(bytes);
  if (bytes[1] == 'O') {
    if (bytes.size() < 3) return incomplete();
    return key(3, letterKey(bytes[2]));
  }
  if (bytes[1] == kEsc) return key(1, "esc");
  Token next = character(bytes.substr(1));
  if (next.incomplete) return next;
  if (next.name) next.name = "alt+" + *next.name;
  next.length += 1;
  return next;
}

}  // namespace

bool IsPrintable(const KeyMsg& key) {
  if (key.name.empty()) return false;
  const core::Rune rune = core::DecodeRune(key.name, 0);
  return rune.valid && rune.size == key.name.size() && rune.value >= 0x20 && rune.value != 0x7f &&
         !(rune.value >= 0x80 && rune.value < 0xa0);
}

std::vector<KeyMsg> DecodeKeys(std::string& pending, bool flush) {
  std::vector<KeyMsg> keys;
  std::size_t pos = 0;
  while (pos < pending.size()) {
    const std::string_view rest = std::string_view(pending).substr(pos);
    Token token = rest[0] == kEsc ? escape(rest) : character(rest);
    if (token.incomplete) {
      if (!flush) break;
      token = rest.size() == 1 && rest[0] == kEsc ? key(1, "esc") : skip(rest.size());
    }
    if (token.name) keys.push_back({std::move(*token.name)});
    pos += token.length;
  }
  pending.erase(0, pos);
  return keys;
}

bool KeyBinding::Matches(const KeyMsg& key) const {
  return std::find(keys.begin(), keys.end(), key.name) != keys.end();
}

}  // namespace brenvik::term
