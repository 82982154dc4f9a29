#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "term/key.h"
#include "term/program.h"

namespace brenvik::term {

// One question of a form.
class Field {
 public:
  virtual ~Field() = default;
  // Takes a key; true when the field is answered and the form moves on.
  virtual bool Update(const KeyMsg& key) = 0;
  // The field's lines; `width` is the room the form gives it (0: unknown).
  virtual std::string View(bool focused, int width) const = 0;
};

// Fields on one page, answered from top to bottom: answering one ("enter", or a key that
// answers at once) moves to the next, "tab" and "shift+tab" move between them, and answering
// the last submits the form. "ctrl+c" and "esc" cancel it. Once ended its view is empty, so
// that an inline form leaves nothing on screen. The fields are not owned and must outlive the form.
class Form : public Model {
 public:
  explicit Form(std::vector<Field*> fields) : fields_(std::move(fields)) {}

  Cmd Init() override;
  Cmd Update(const Msg& msg) override;
  std::string View() const override;

  bool Submitted() const { return state_ == State::Submitted; }
  bool Aborted() const { return state_ == State::Aborted; }

 private:
  enum class State { Editing, Submitted, Aborted };

  std::vector<Field*> fields_;
  std::size_t focus_ = 0;
  int width_ = 0;
  int height_ = 0;
  State state_ = State::Editing;
};

// Runs the fields as one form, inline: keys from standard input, drawing on standard output,
// erased when it ends (the next output starts where the form began). Read the answers from the
// fields afterwards. A cancelled form fails with "user aborted" (IsUserAborted). When standard
// input or output is not a terminal it fails at once ("l'entrée standard n'est pas un terminal",
// "la sortie standard n'est pas un terminal") without reading or drawing anything: callers decide
// beforehand whether a person is there to answer.
core::Status RunForm(std::vector<Field*> fields);

bool IsUserAborted(const core::Error& err);

}  // namespace brenvik::term
