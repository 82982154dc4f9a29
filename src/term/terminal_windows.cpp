#include <io.h>

#include <atomic>
#include <utility>

#include "core/file.h"
#include "core/win32.h"
#include "term/screen_codes.h"
#include "term/terminal.h"

// The Windows console in the same raw mode as a terminal elsewhere: keys arrive as the same
// bytes (virtual-terminal input turns arrows and function keys into escape sequences, Ctrl+C
// into 0x03), output understands the same escape sequences, and a change of the window's size
// arrives as an input event.

namespace brenvik::term {

namespace {

using namespace screen_codes;

constexpr DWORD kCookedInput =
    ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT | ENABLE_MOUSE_INPUT;

// What the console control handler needs to give the console back. Written before the handler
// is installed and only read by it.
struct Saved {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  bool altScreen = false;
};

Saved saved;
std::atomic<bool> active{false};

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool isConsole(HANDLE handle, DWORD& mode) { return GetConsoleMode(handle, &mode) != 0; }

void writeConsole(HANDLE output, std::string_view bytes) {
  std::wstring text = core::Utf16(bytes);
  std::wstring_view rest = text;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(output, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    rest.remove_prefix(written);
  }
}

void restore(std::string_view sequence) {
  writeConsole(saved.output, sequence);
  SetConsoleMode(saved.input, saved.inputMode);
  SetConsoleMode(saved.output, saved.outputMode);
}

// Ctrl+Break and the closing of the window end the process: the console, shared with the
// command prompt, gets its modes back first. Returning FALSE lets the default handling go on.
BOOL WINAPI onControl(DWORD) {
  if (active.exchange(false)) restore(saved.altScreen ? kLeaveAltScreen : kEraseInline);
  return FALSE;
}

WindowSizeMsg sizeOf(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return {};
  return {info.srWindow.Right - info.srWindow.Left + 1,
          info.srWindow.Bottom - info.srWindow.Top + 1};
}

}  // namespace

struct Terminal::System {
  HANDLE input;
  HANDLE output;
  core::Handle stop;
  // Read's state between calls: half of a surrogate pair, a resize seen with key bytes.
  wchar_t highSurrogate = 0;
  bool resized = false;
};

core::Result<std::unique_ptr<Terminal>> Terminal::Open(int inputFd, int outputFd, bool altScreen) {
  const HANDLE input = handleOf(inputFd);
  const HANDLE output = handleOf(outputFd);
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  if (!isConsole(input, inputMode)) {
    return core::Fail(core::Error("l'entrée standard n'est pas un terminal"));
  }
  if (!isConsole(output, outputMode)) {
    return core::Fail(core::Error("la sortie standard n'est pas un terminal"));
  }
  if (active.exchange(true)) return core::Fail(core::Error("le terminal est déjà utilisé"));
  core::Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop.valid()) {
    active = false;
    return core::Fail(core::LastError("création de l'événement de réveil"));
  }
  saved = {input, output, inputMode, outputMode, altScreen};
  SetConsoleCtrlHandler(onControl, TRUE);

  const DWORD rawInput =
      (inputMode & ~kCookedInput) | ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_WINDOW_INPUT;
  const DWORD rawOutput = outputMode | ENABLE_PROCESSED_OUTPUT |
                          ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
  if (!SetConsoleMode(input, rawInput) || !SetConsoleMode(output, rawOutput)) {
    core::Error err = core::LastError("passage du terminal en mode brut");
    restore("");
    active = false;
    SetConsoleCtrlHandler(onControl, FALSE);
    return core::Fail(std::move(err));
  }
  std::unique_ptr<Terminal> terminal(
      new Terminal(std::make_unique<System>(System{input, output, std::move(stop)})));
  terminal->Write(std::string(altScreen ? kEnterAltScreen : kSaveCursor) +
                  std::string(kHideCursor));
  return terminal;
}

Terminal::Terminal(std::unique_ptr<System> system) : system_(std::move(system)) {}

Terminal::~Terminal() {
  if (active.exchange(false)) restore(saved.altScreen ? kLeaveAltScreen : kShowCursor);
  SetConsoleCtrlHandler(onControl, FALSE);
}

WindowSizeMsg TerminalSize(int fd) { return sizeOf(handleOf(fd)); }

WindowSizeMsg Terminal::Size() const { return sizeOf(system_->output); }

void Terminal::Write(std::string_view bytes) const { writeConsole(system_->output, bytes); }

void Terminal::Stop() const { SetEvent(system_->stop.get()); }

core::Result<Input> Terminal::Read(int timeoutMs) const {
  System& system = *system_;
  if (system.resized) {
    system.resized = false;
    return Input{Input::Kind::Resized, {}};
  }
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    DWORD wait = INFINITE;
    if (timeoutMs >= 0) {
      const ULONGLONG now = GetTickCount64();
      wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    const HANDLE handles[2] = {system.stop.get(), system.input};
    const DWORD ready = WaitForMultipleObjects(2, handles, FALSE, wait);
    if (ready == WAIT_OBJECT_0) return Input{Input::Kind::Stopped, {}};
    if (ready == WAIT_TIMEOUT) return Input{Input::Kind::TimedOut, {}};
    if (ready != WAIT_OBJECT_0 + 1) {
      return core::Fail(core::LastError("attente des touches du terminal"));
    }

    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(system.input, records, 64, &count)) {
      return core::Fail(core::LastError("lecture des touches du terminal"));
    }
    std::wstring text;
    if (system.highSurrogate != 0) text += std::exchange(system.highSurrogate, wchar_t{0});
    for (DWORD i = 0; i < count; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) system.resized = true;
      if (record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      if (!key.bKeyDown || key.uChar.UnicodeChar == 0) continue;
      text.append(key.wRepeatCount > 0 ? key.wRepeatCount : 1, key.uChar.UnicodeChar);
    }
    // A pair split between two reads is completed by the next one.
    if (!text.empty() && IS_HIGH_SURROGATE(text.back())) {
      system.highSurrogate = text.back();
      text.pop_back();
    }
    if (!text.empty()) return Input{Input::Kind::Bytes, core::Utf8(text)};
    if (system.resized) {
      system.resized = false;
      return Input{Input::Kind::Resized, {}};
    }
  }
}

}  // namespace brenvik::term
