#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "term/form.h"
#include "term/line_editor.h"

namespace brenvik::term {

// A yes/no question with two buttons, "Yes" and "No" unless renamed. "left", "right", "h" and
// "l" switch the selection; "y"/"Y" and "n"/"N" choose and answer at once; "enter" answers with
// the selection.
class ConfirmField : public Field {
 public:
  explicit ConfirmField(std::string title) : title_(std::move(title)) {}
  ConfirmField& SetValue(bool value);
  ConfirmField& SetLabels(std::string affirmative, std::string negative);
  bool Value() const { return value_; }

  bool Update(const KeyMsg& key) override;
  std::string View(bool focused, int width) const override;

 private:
  std::string title_;
  std::string affirmative_ = "Yes";
  std::string negative_ = "No";
  bool value_ = false;
};

// One option of a SelectField: what it shows and what it stands for.
struct Option {
  std::string label;
  std::string value;
};

// A choice among options, shown in the given order. "up"/"k" and "down"/"j" move,
// "home"/"g" and "end"/"G" jump, "enter" answers. A long list shows a window of its options,
// under the chosen one's place in the list ("(3/12)").
class SelectField : public Field {
 public:
  SelectField(std::string title, std::vector<Option> options);
  // Starts on the first option with this value (the first option when none has it).
  SelectField& SetValue(const std::string& value);
  // The chosen option's value; empty without options.
  std::string Value() const;

  bool Update(const KeyMsg& key) override;
  std::string View(bool focused, int width) const override;

 private:
  std::string option(std::size_t index, bool chosen, int width) const;

  std::string title_;
  std::vector<Option> options_;
  std::size_t cursor_ = 0;
};

// A line of text under a title and an optional description, starting with a value (so that
// "enter" accepts it) or showing a grey placeholder while empty (none without colours). Masked
// input shows each character as "*". Editing keys are those of LineEditor; "enter" answers.
class InputField : public Field {
 public:
  explicit InputField(std::string title) : title_(std::move(title)) {}
  InputField& SetDescription(std::string description);
  InputField& SetPlaceholder(std::string placeholder);
  InputField& SetValue(std::string_view value);
  InputField& SetMasked(bool masked);
  std::string Value() const { return editor_.Value(); }

  bool Update(const KeyMsg& key) override;
  std::string View(bool focused, int width) const override;

 private:
  std::string title_;
  std::string description_;
  LineEditor editor_;
};

}  // namespace brenvik::term
