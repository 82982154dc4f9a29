// Calls one print operation of ui with the given arguments: ui_print <Operation> [args...].
#include <string>
#include <string_view>

#include "ui/output.h"

int main(int argc, char** argv) {
  using namespace brenvik::ui;
  // Without an operation name the program exits with status 2, the same status an unknown
  // operation gets.
  if (argc < 2) return 2;
  const std::string_view op = argv[1];
  // An index at or beyond argc gives an empty view, so a missing argument never fails. For
  // example, "ui_print Banner Title" passes an empty second argument.
  const auto arg = [&](int i) { return i < argc ? std::string_view(argv[i]) : std::string_view(); };
  if (op == "Success") {
    Success(arg(2));
  } else if (op == "Error") {
    Error(arg(2));
  } else if (op == "Warn") {
    Warn(arg(2));
  } else if (op == "Info") {
    Info(arg(2));
  } else if (op == "Step") {
    Step(arg(2));
  } else if (op == "Bold") {
    Bold(arg(2));
  } else if (op == "Link") {
    Link(arg(2));
  } else if (op == "Divider") {
    // Divider reads no arguments, so any that are given are ignored.
    Divider();
  } else if (op == "Header") {
    Header(arg(2));
  } else if (op == "Banner") {
    Banner(arg(2), arg(3));
  } else {
    return 2;
  }
  return 0;
}
