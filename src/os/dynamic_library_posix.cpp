/*
 * Opens libraries with dlopen and finds their functions with dlsym. A failure becomes an error
 * that names the library or the symbol.
 */
#include "os/dynamic_library.h"

#include <dlfcn.h>

namespace brenvik::os {

core::Result<DynamicLibrary> DynamicLibrary::Open(const std::string& fileName) {
  // RTLD_NOW resolves every symbol when the library opens, so a missing dependency fails here
  // rather than at a later call.
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return core::Fail(core::Errorf("chargement de {} : {}", fileName, why ? why : "?"));
  }
  return DynamicLibrary(handle, fileName);
}

core::Result<void*> DynamicLibrary::symbol(const char* name) const {
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    return core::Fail(core::Errorf("symbole {} absent de {}", name, fileName_));
  }
  return address;
}

}  // namespace brenvik::os
