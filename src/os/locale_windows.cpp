#include "os/locale.h"

namespace brenvik::os {

// The Windows C library knows no UTF-8 locale: Windows code gives such libraries UTF-16 text.
Utf8CharactersOnThisThread::Utf8CharactersOnThisThread() = default;
Utf8CharactersOnThisThread::~Utf8CharactersOnThisThread() = default;

}  // namespace brenvik::os
