#include "term/form.h"

#include "term/style.h"

namespace brenvik::term {

namespace {

struct UserAborted {};

const Style kFocusBar = Style().Foreground("99");

// The field's lines behind a bar that marks the focused field.
std::string withBar(const std::string& view, bool focused) {
  const std::string bar = focused ? kFocusBar.Render("┃") + " " : "  ";
  std::string out = bar;
  for (char c : view) {
    out += c;
    if (c == '\n') out += bar;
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
  if (const auto* size = MsgAs<WindowSizeMsg>(msg)) width_ = size->width;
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

std::string Form::View() const {
  if (state_ != State::Editing) return "";
  std::string out;
  const int room = width_ > 2 ? width_ - 2 : 0;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += withBar(fields_[i]->View(i == focus_, room), i == focus_);
  }
  return out;
}

core::Status RunForm(std::vector<Field*> fields) {
  Form form(std::move(fields));
  if (core::Status status = RunProgram(form); !status) return status;
  if (form.Aborted()) return core::Fail(core::Error::WithPayload("user aborted", UserAborted{}));
  return {};
}

bool IsUserAborted(const core::Error& err) { return core::Find<UserAborted>(err) != nullptr; }

}  // namespace brenvik::term
