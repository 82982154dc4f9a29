#include "core/win32.h"
#include "ssh/entry_name.h"
#include "ssh/libraries.h"

namespace brenvik::ssh {

// libarchive is linked here (libraries_windows.cpp): its wide-character call is used directly.
void setEntryPathname(archive_entry* entry, const std::string& name) {
  archive_entry_copy_pathname_w(entry, core::Utf16(name).c_str());
}

}  // namespace brenvik::ssh
