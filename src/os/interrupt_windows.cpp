#include <atomic>

#include "core/win32.h"
#include "os/interrupt.h"

namespace brenvik::os {

namespace {

// Written before the handler is installed, read by it (on a thread of its own).
std::string notice;
std::atomic<int> received{0};
std::atomic<bool> pending{false};

BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // FALSE hands the event to the default handler, which ends the program.
  if (received.fetch_add(1) > 0) return FALSE;
  pending.store(true);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), notice.data(), static_cast<DWORD>(notice.size()),
            &written, nullptr);
  return TRUE;
}

}  // namespace

InterruptGuard::InterruptGuard(std::string text) {
  notice = std::move(text);
  received.store(0);
  pending.store(false);
  SetConsoleCtrlHandler(onControl, TRUE);
}

InterruptGuard::~InterruptGuard() {
  SetConsoleCtrlHandler(onControl, FALSE);
  pending.store(false);
}

bool TakeInterrupt() { return pending.exchange(false); }

}  // namespace brenvik::os
