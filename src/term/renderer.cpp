#include "term/renderer.h"

#include "term/truncate.h"

namespace brenvik::term {

namespace {

std::vector<std::string> frameLines(std::string_view view, WindowSizeMsg size) {
  std::vector<std::string> lines;
  if (view.ends_with('\n')) view.remove_suffix(1);
  if (view.empty()) return lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = view.find('\n', start);
    std::string_view line = view.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(size.width > 0 ? Truncate(line, static_cast<std::size_t>(size.width))
                                   : std::string(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const auto height = static_cast<std::size_t>(size.height);
  if (height > 0 && lines.size() > height) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(height));
  }
  return lines;
}

}  // namespace

void Renderer::SetSize(WindowSizeMsg size) {
  size_ = size;
  repaint_ = true;
}

std::string Renderer::Draw(std::string_view view) {
  std::vector<std::string> next = frameLines(view, size_);
  std::string out;
  if (repaint_) {
    out += altScreen_ ? "\x1b[H\x1b[2J" : "\r\x1b[J";
    lines_.clear();
    repaint_ = false;
  }
  std::size_t row = 0;
  // "\r\n" moves down through the frame and, past its end, scrolls the screen when needed.
  auto moveTo = [&](std::size_t target) {
    for (; row < target; ++row) out += "\r\n";
  };
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (i < lines_.size() && lines_[i] == next[i]) continue;
    moveTo(i);
    out += "\r\x1b[K";
    out += next[i];
  }
  if (next.size() < lines_.size()) {
    moveTo(next.size());
    out += "\r\x1b[J";
  }
  if (row > 0) out += "\x1b[" + std::to_string(row) + "A";
  if (!out.empty()) out += '\r';
  lines_ = std::move(next);
  return out;
}

std::string Renderer::Leave() const {
  std::string out;
  if (altScreen_) return out;
  for (std::size_t i = 0; i < lines_.size(); ++i) out += "\r\n";
  return out;
}

}  // namespace brenvik::term
