#include <cstdio>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "core/win32.h"
#include "os/console.h"

// The Windows entry point: the arguments arrive in UTF-16 and become the UTF-8 the program
// speaks; the console is set up for UTF-8 output and escape sequences for the whole run.
int wmain(int argc, wchar_t** argv) {
  using namespace brenvik;
  if (os::StartedFromFileExplorer()) {
    std::fputs("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n",
               stdout);
    std::fflush(stdout);
    Sleep(5000);
    return 1;
  }
  int status = 0;
  {
    // Given back to the command prompt before any early exit below.
    const os::ConsoleSetup console;
    std::vector<std::string> utf8;
    for (int i = 0; i < argc; ++i) utf8.push_back(core::Utf8(argv[i]));
    std::vector<char*> pointers;
    for (std::string& argument : utf8) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    status = cmd::Execute(argc, pointers.data());
  }
  return cmd::Leave(status);
}
