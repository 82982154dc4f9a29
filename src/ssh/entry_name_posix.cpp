/*
 * Sets a libarchive entry's path from the UTF-8 name as a multibyte string.
 */
#include "ssh/entry_name.h"
#include "ssh/libraries.h"

namespace brenvik::ssh {

void setEntryPathname(archive_entry* entry, const std::string& name) {
  libarchive().archive_entry_copy_pathname(entry, name.c_str());
}

}  // namespace brenvik::ssh
