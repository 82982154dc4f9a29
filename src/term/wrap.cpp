#include "term/wrap.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "term/truncate.h"

namespace brenvik::term {

namespace {

// A run of spaces or a word, with the columns it takes.
struct Token {
  std::string_view text;
  std::size_t width;
  bool space;
};

std::vector<Token> tokens(std::string_view line) {
  std::vector<Token> out;
  for (std::size_t pos = 0; pos < line.size();) {
    const bool space = line[pos] == ' ';
    std::size_t end = pos;
    while (end < line.size() && (line[end] == ' ') == space) end += PieceLength(line, end);
    const std::string_view text = line.substr(pos, end - pos);
    out.push_back({text, core::DisplayWidth(text), space});
    pos = end;
  }
  return out;
}

// Fills lines of `width` columns from one line of the text.
class LineFiller {
 public:
  explicit LineFiller(std::size_t width) : width_(width) {}

  void Add(const Token& gap, const Token& word) {
    if (used_ + gap.width + word.width <= width_) {
      append(gap);
      append(word);
      return;
    }
    if (hasWord_) breakLine();
    clear();
    if (word.width <= width_) {
      append(word);
    } else {
      breakWord(word.text);
    }
  }

  std::string Finish() {
    if (hasWord_) out_ += line_;
    return std::move(out_);
  }

 private:
  void append(const Token& token) {
    line_ += token.text;
    used_ += token.width;
    hasWord_ = hasWord_ || !token.space;
  }
  void clear() {
    line_.clear();
    used_ = 0;
  }
  void breakLine() {
    out_ += line_;
    out_ += '\n';
    hasWord_ = false;
  }
  // Across as many lines as it needs, a character at a time.
  void breakWord(std::string_view word) {
    for (std::size_t pos = 0; pos < word.size();) {
      const std::string_view piece = word.substr(pos, PieceLength(word, pos));
      const std::size_t w = core::DisplayWidth(piece);
      if (used_ > 0 && used_ + w > width_) {
        breakLine();
        clear();
      }
      line_ += piece;
      used_ += w;
      hasWord_ = true;
      pos += piece.size();
    }
  }

  std::size_t width_;
  std::string out_;
  std::string line_;
  std::size_t used_ = 0;
  bool hasWord_ = false;
};

std::string wrapLine(std::string_view line, std::size_t width) {
  LineFiller filler(width);
  Token gap{{}, 0, true};
  for (const Token& token : tokens(line)) {
    if (token.space) {
      gap = token;
    } else {
      filler.Add(gap, token);
      gap = {{}, 0, true};
    }
  }
  return filler.Finish();
}

}  // namespace

std::string Wrap(std::string_view text, std::size_t width) {
  if (width == 0) return std::string(text);
  std::string out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    out += wrapLine(text.substr(start, end - start), width);
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string Indent(std::string_view text, std::string_view first, std::string_view rest) {
  std::string out(first);
  for (const char c : text) {
    out += c;
    if (c == '\n') out += rest;
  }
  return out;
}

std::size_t LineCount(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace brenvik::term
