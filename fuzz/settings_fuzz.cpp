// The settings file as found on disk: LoadGlobal gives a record or the corrupted-file error,
// and a record it loaded survives a save and a new load unchanged.

#include <cstdlib>

#include "check.h"
#include "config/global.h"
#include "support/temp_dir.h"

using namespace brenvik;

namespace {

const testing::TempDir& configDir() {
  static const testing::TempDir dir;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("BRENVIK_CONFIG_DIR", configDir().path().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing::WriteFile(configDir() / "config.json", fuzz::Text(data, size));
  const auto loaded = config::LoadGlobal();
  if (!loaded) {
    fuzz::Require(loaded.error().Message().starts_with("fichier de configuration corrompu ("),
                  "a file that does not load is reported as corrupted");
    return 0;
  }
  fuzz::Require(!loaded->APIURL.empty(), "the API URL is never empty");
  fuzz::Require(config::SaveGlobal(*loaded).has_value(), "a loaded record can be saved");
  const auto again = config::LoadGlobal();
  fuzz::Require(again.has_value() && *again == *loaded, "a saved record loads back unchanged");
  return 0;
}
