#pragma once

namespace brenvik::os {

// Makes the calling thread's C library treat multibyte text as UTF-8 for as long as the object
// lives, so that libraries converting names through the locale (libarchive) accept non-ASCII
// names. Only the calling thread sees the change; nothing else in the program pays for it.
class Utf8CharactersOnThisThread {
 public:
  Utf8CharactersOnThisThread();
  Utf8CharactersOnThisThread(const Utf8CharactersOnThisThread&) = delete;
  Utf8CharactersOnThisThread& operator=(const Utf8CharactersOnThisThread&) = delete;
  ~Utf8CharactersOnThisThread();

 private:
  void* locale_ = nullptr;
  void* previous_ = nullptr;
};

}  // namespace brenvik::os
