#pragma once

#include <any>

namespace brenvik::term {

// An event for a model: a key, a window size, or whatever a command produced. Models test the
// kind with MsgAs.
using Msg = std::any;

template <typename T>
const T* MsgAs(const Msg& msg) {
  return std::any_cast<T>(&msg);
}

// The terminal's size in character cells; sent shortly after a program starts and after each
// resize.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

}  // namespace brenvik::term
