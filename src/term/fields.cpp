#include "term/fields.h"

#include <algorithm>

#include "term/style.h"
#include "term/wrap.h"

namespace brenvik::term {

namespace {

constexpr std::size_t kSelectRows = 8;

const Style kTitle = Style().Bold();
const Style kDescription = Style().Foreground("245");
const Style kButtonOn = Style().Foreground("231").Background("99").Bold();
const Style kButtonOff = Style().Foreground("250");
const Style kChosen = Style().Foreground("212");
const Style kHint = Style().Foreground("243");

std::size_t columns(int width) { return width > 0 ? static_cast<std::size_t>(width) : 0; }

// The title over the rest of the field, broken into lines of the field's width.
std::string title(const std::string& text, int width) {
  return kTitle.Render(Wrap(text, columns(width)));
}

// The selected button is bracketed, so that it shows without colours too.
std::string button(const std::string& label, bool selected, bool focused) {
  if (!selected) return kButtonOff.Render("  " + label + "  ");
  const std::string text = "[ " + label + " ]";
  return focused ? kButtonOn.Render(text) : text;
}

}  // namespace

ConfirmField& ConfirmField::SetValue(bool value) {
  value_ = value;
  return *this;
}

ConfirmField& ConfirmField::SetLabels(std::string affirmative, std::string negative) {
  affirmative_ = std::move(affirmative);
  negative_ = std::move(negative);
  return *this;
}

bool ConfirmField::Update(const KeyMsg& key) {
  const std::string& name = key.name;
  if (name == "left" || name == "right" || name == "h" || name == "l") {
    value_ = !value_;
    return false;
  }
  if (name == "y" || name == "Y" || name == "n" || name == "N") {
    value_ = name == "y" || name == "Y";
    return true;
  }
  return name == "enter";
}

std::string ConfirmField::View(bool focused, int width) const {
  return title(title_, width) + "\n" + button(affirmative_, value_, focused) + "  " +
         button(negative_, !value_, focused);
}

SelectField::SelectField(std::string title, std::vector<Option> options)
    : title_(std::move(title)), options_(std::move(options)) {}

SelectField& SelectField::SetValue(const std::string& value) {
  const auto it = std::find_if(options_.begin(), options_.end(),
                               [&value](const Option& option) { return option.value == value; });
  cursor_ = it == options_.end() ? 0 : static_cast<std::size_t>(it - options_.begin());
  return *this;
}

std::string SelectField::Value() const { return options_.empty() ? "" : options_[cursor_].value; }

bool SelectField::Update(const KeyMsg& key) {
  const std::string& name = key.name;
  const std::size_t last = options_.empty() ? 0 : options_.size() - 1;
  if (name == "up" || name == "k") {
    if (cursor_ > 0) --cursor_;
  } else if (name == "down" || name == "j") {
    cursor_ = std::min(cursor_ + 1, last);
  } else if (name == "home" || name == "g") {
    cursor_ = 0;
  } else if (name == "end" || name == "G") {
    cursor_ = last;
  }
  return name == "enter";
}

// Options longer than the width go on over the next lines, under their first letter.
std::string SelectField::option(std::size_t index, bool chosen, int width) const {
  const std::string text =
      Indent(Wrap(options_[index].label, columns(width - 2)), chosen ? "> " : "  ", "  ");
  return chosen ? kChosen.Render(text) : text;
}

std::string SelectField::View(bool focused, int width) const {
  std::string out = title(title_, width);
  if (!focused) {
    if (!options_.empty()) out += "\n" + option(cursor_, true, width);
    return out;
  }
  // A window of options centred on the cursor when they do not all fit.
  const std::size_t rows = std::min(options_.size(), kSelectRows);
  const std::size_t first = std::min(cursor_ - std::min(cursor_, rows / 2), options_.size() - rows);
  if (rows < options_.size()) {
    out += "\n" + kHint.Render("(" + std::to_string(cursor_ + 1) + "/" +
                               std::to_string(options_.size()) + ")");
  }
  for (std::size_t i = first; i < first + rows; ++i) out += "\n" + option(i, i == cursor_, width);
  return out;
}

InputField& InputField::SetDescription(std::string description) {
  description_ = std::move(description);
  return *this;
}

InputField& InputField::SetPlaceholder(std::string placeholder) {
  editor_.SetPlaceholder(std::move(placeholder));
  return *this;
}

InputField& InputField::SetValue(std::string_view value) {
  editor_.SetValue(value);
  return *this;
}

InputField& InputField::SetMasked(bool masked) {
  editor_.SetMasked(masked);
  return *this;
}

bool InputField::Update(const KeyMsg& key) {
  if (key.name == "enter") return true;
  editor_.Update(key);
  return false;
}

std::string InputField::View(bool focused, int width) const {
  std::string out = title(title_, width);
  if (!description_.empty()) out += "\n" + kDescription.Render(Wrap(description_, columns(width)));
  const std::size_t room = width > 3 ? static_cast<std::size_t>(width - 2) : 0;
  out +=
      "\n" + (focused ? kChosen.Render(">") : std::string(">")) + " " + editor_.View(focused, room);
  return out;
}

}  // namespace brenvik::term
