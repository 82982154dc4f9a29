/*
 * The constructor records the output code page and the mode of each console output, then switches
 * to UTF-8 and escape processing. The destructor restores only what was recorded.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "core/win32.h"
#include "os/console.h"

namespace brenvik::os {

namespace {

// Turns escape-sequence processing on for a console output, keeping its other modes.
bool enableEscapes(DWORD which, DWORD& previous) {
  const HANDLE handle = GetStdHandle(which);
  // GetConsoleMode fails for a redirected handle, so a file or pipe is left alone and is not
  // restored later.
  if (!GetConsoleMode(handle, &previous)) return false;
  SetConsoleMode(handle, previous | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  return true;
}

}  // namespace

bool StartedFromFileExplorer() {
  DWORD processes[2] = {};
  // A console list holding this process alone means no shell shares the console.
  return GetConsoleProcessList(processes, 2) == 1;
}

ConsoleSetup::ConsoleSetup() : outputCodePage_(GetConsoleOutputCP()) {
  SetConsoleOutputCP(CP_UTF8);
  outputIsConsole_ = enableEscapes(STD_OUTPUT_HANDLE, outputMode_);
  errorIsConsole_ = enableEscapes(STD_ERROR_HANDLE, errorMode_);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

ConsoleSetup::~ConsoleSetup() {
  // Pending output is flushed first, so it is written under UTF-8.
  std::fflush(nullptr);
  if (outputIsConsole_) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), outputMode_);
  if (errorIsConsole_) SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), errorMode_);
  if (outputCodePage_ != 0) SetConsoleOutputCP(outputCodePage_);
}

}  // namespace brenvik::os
