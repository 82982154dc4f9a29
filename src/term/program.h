#pragma once

#include <unistd.h>

#include <functional>
#include <string>

#include "core/error.h"
#include "term/key.h"
#include "term/msg.h"

namespace brenvik::term {

// A task the program runs on a background thread of its own; the message it returns is later
// given to the model's Update on the program's thread (an empty message is dropped). A
// default-constructed Cmd is no command. A command may outlive the program, whose end neither
// waits for it nor delivers its message: it must own, or share, whatever it touches.
class Cmd {
 public:
  Cmd() = default;
  Cmd(std::function<Msg()> task) : task_(std::move(task)) {}  // NOLINT: a lambda is a command

  explicit operator bool() const { return quit_ || static_cast<bool>(task_); }
  bool IsQuit() const { return quit_; }
  Msg Run() const { return task_ ? task_() : Msg(); }

 private:
  friend Cmd Quit();
  std::function<Msg()> task_;
  bool quit_ = false;
};

// The command that ends the program after the current update (and one last View).
Cmd Quit();

// True while a command started by any program of this process has not finished. Such a command
// may still be using libraries that the process's exit tears down.
bool CommandsStillRunning();

// What a program runs. Init is called once at the start, Update with each message, View after
// each round of updates; all three on the program's thread, so a model needs no locks.
class Model {
 public:
  virtual ~Model() = default;
  virtual Cmd Init() = 0;
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() const = 0;
};

struct ProgramOptions {
  // Draw on the terminal's alternate screen; the main screen comes back at the end.
  bool altScreen = false;
  int inputFd = STDIN_FILENO;
  int outputFd = STDOUT_FILENO;
};

// Runs `model` on the terminal until it returns Quit: raw keyboard input (KeyMsg), a
// WindowSizeMsg shortly after the start and after each resize, the messages of its commands.
// The terminal is restored on every way out. Fails when the descriptors are not terminals,
// when reading input fails, or when the model or a command throws; the model then holds the
// state it had reached. Inline (not alternate-screen) programs leave their last view on screen,
// and the next output starts below it; an empty last view leaves nothing and the next output
// starts where the program began.
core::Status RunProgram(Model& model, const ProgramOptions& options = {});

}  // namespace brenvik::term
