#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "term/msg.h"

namespace brenvik::term {

// The size of the terminal that `fd` refers to, asked at each call; zero when it is not a
// terminal. For a model that needs the size outside the WindowSizeMsg it was sent.
WindowSizeMsg TerminalSize(int fd);

// What waiting for input brought.
struct Input {
  enum class Kind { Bytes, Resized, TimedOut, Stopped };
  Kind kind;
  std::string bytes;
};

// A terminal taken over by a program: raw input (keys arrive one by one, Ctrl+C included, no
// echo), hidden cursor and, on request, the alternate screen. The terminal gets back its
// modes, its cursor and its main screen when the object goes away, and also when the process
// is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT (the handler restores, then lets the signal do
// what it did before), or on Windows by Ctrl+Break or the closing of its console window. One at
// a time per process.
class Terminal {
 public:
  // Fails when either descriptor is not a terminal, or another Terminal is open.
  static core::Result<std::unique_ptr<Terminal>> Open(int inputFd, int outputFd, bool altScreen);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  WindowSizeMsg Size() const;
  void Write(std::string_view bytes) const;

  // Waits for key bytes, a resize or Stop, at most `timeoutMs` milliseconds (-1: no limit).
  // Called from one reading thread.
  core::Result<Input> Read(int timeoutMs) const;
  // Makes a pending or the next Read return Stopped; safe from any thread.
  void Stop() const;

 private:
  struct System;  // what the operating system needs: descriptors, handles
  explicit Terminal(std::unique_ptr<System> system);

  std::unique_ptr<System> system_;
};

}  // namespace brenvik::term
