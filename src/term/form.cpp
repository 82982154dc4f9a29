#include "term/form.h"

#include <algorithm>

#include "term/style.h"
#include "term/wrap.h"

namespace brenvik::term {

namespace {

struct UserAborted {};

const Style kFocusBar = Style().Foreground("99");

// The field's lines behind a bar that marks the focused field.
std::string withBar(const std::string& view, bool focused) {
  const std::string bar = focused ? kFocusBar.Render("┃") + " " : "  ";
  return Indent(view, bar, bar);
}

// The lines [first, first + count) of the text.
std::string linesOf(std::string_view text, std::size_t first, std::size_t count) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t line = 0; line < first + count && start <= text.size(); ++line) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (line > first) out += '\n';
    if (line >= first) out += text.substr(start, end - start);
    start = end + 1;
  }
  return out;
}

}  // namespace

Cmd Form::Init() {
  if (!fields_.empty()) return {};
  state_ = State::Submitted;
  return Quit();
}

Cmd Form::Update(const Msg& msg) {
  if (const auto* size = MsgAs<WindowSizeMsg>(msg)) {
    width_ = size->width;
    height_ = size->height;
  }
  const auto* key = MsgAs<KeyMsg>(msg);
  if (key == nullptr || state_ != State::Editing) return {};
  if (key->name == "ctrl+c" || key->name == "esc") {
    state_ = State::Aborted;
    return Quit();
  }
  if (key->name == "shift+tab") {
    if (focus_ > 0) --focus_;
    return {};
  }
  const bool last = focus_ + 1 == fields_.size();
  if (key->name == "tab") {
    if (!last) ++focus_;
    return {};
  }
  if (!fields_[focus_]->Update(*key)) return {};
  if (!last) {
    ++focus_;
    return {};
  }
  state_ = State::Submitted;
  return Quit();
}

// A form taller than the terminal shows the focused field whole, with as much of the fields
// above it as fits; a focused field taller than the terminal shows from its title down.
std::string Form::View() const {
  if (state_ != State::Editing) return "";
  std::string out;
  const int room = width_ > 2 ? width_ - 2 : 0;
  std::size_t focusStart = 0;
  std::size_t focusEnd = 0;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) out += "\n\n";
    if (i == focus_) focusStart = LineCount(out) - 1;
    out += withBar(fields_[i]->View(i == focus_, room), i == focus_);
    if (i == focus_) focusEnd = LineCount(out);
  }
  const auto height = static_cast<std::size_t>(std::max(height_, 0));
  if (height == 0 || LineCount(out) <= height) return out;
  const std::size_t first = focusEnd > height ? std::min(focusEnd - height, focusStart) : 0;
  return linesOf(out, first, height);
}

core::Status RunForm(std::vector<Field*> fields) {
  Form form(std::move(fields));
  if (core::Status status = RunProgram(form); !status) return status;
  if (form.Aborted()) return core::Fail(core::Error::WithPayload("user aborted", UserAborted{}));
  return {};
}

bool IsUserAborted(const core::Error& err) { return core::Find<UserAborted>(err) != nullptr; }

}  // namespace brenvik::term
