#pragma once

// The Windows console the program writes to (Windows only; other systems need none of this).

namespace brenvik::os {

// True when the console belongs to this process alone: it was opened for it, as when the
// program is started by a double-click in the file explorer rather than from a command prompt.
bool StartedFromFileExplorer();

// For the life of the object: console output in UTF-8 (the program's text) with escape
// sequences understood (colours, cursor movements), and the standard streams in binary mode,
// so that "\n" is written as it is. The console gets its previous code page and modes back at
// the end, for the command prompt that shares it.
class ConsoleSetup {
 public:
  ConsoleSetup();
  ConsoleSetup(const ConsoleSetup&) = delete;
  ConsoleSetup& operator=(const ConsoleSetup&) = delete;
  ~ConsoleSetup();

 private:
  unsigned outputCodePage_ = 0;
  unsigned long outputMode_ = 0;
  unsigned long errorMode_ = 0;
  bool outputIsConsole_ = false;
  bool errorIsConsole_ = false;
};

}  // namespace brenvik::os
