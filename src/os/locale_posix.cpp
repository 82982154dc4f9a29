/*
 * Swaps the calling thread's character-type locale to C.UTF-8 until destruction; when newlocale
 * fails, nothing changes.
 */
#include <locale.h>

#include "os/locale.h"

namespace brenvik::os {

Utf8CharactersOnThisThread::Utf8CharactersOnThisThread()
    : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {
  if (locale_ != nullptr) previous_ = uselocale(static_cast<locale_t>(locale_));
}

Utf8CharactersOnThisThread::~Utf8CharactersOnThisThread() {
  if (locale_ == nullptr) return;
  // Restored first, so the thread never keeps a freed locale current.
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(locale_));
}

}  // namespace brenvik::os
