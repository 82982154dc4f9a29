#pragma once

#include <string>

struct archive_entry;

namespace brenvik::ssh {

// Gives a tar entry its name (UTF-8, "/"-separated), the way libarchive reads names on this
// system: as multibyte text in the thread's locale (made UTF-8 for the archive's writing), or,
// on Windows, whose C library has no UTF-8 locale, in UTF-16.
void setEntryPathname(archive_entry* entry, const std::string& name);

}  // namespace brenvik::ssh
