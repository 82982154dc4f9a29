#include "os/locale.h"

namespace brenvik::os {

// The Windows C library knows no UTF-8 locale: names go to libarchive in the "C" locale, which
// it passes through byte for byte, UTF-8 included.
Utf8CharactersOnThisThread::Utf8CharactersOnThisThread() = default;
Utf8CharactersOnThisThread::~Utf8CharactersOnThisThread() = default;

}  // namespace brenvik::os
