// The project file as a user may have written it: DecodeProject gives a record or an error, and
// what the writer makes of a decoded record reads back as the same record (after invalid UTF-8,
// which the writer replaces, has been replaced once).

#include "check.h"
#include "config/project.h"
#include "core/text.h"

using namespace brenvik;

namespace {

bool valid(const std::string& text) { return core::ToValidUTF8(text) == text; }

bool allValid(const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    if (!valid(text)) return false;
  }
  return true;
}

// The writer replaces invalid UTF-8 with U+FFFD, so only valid texts come back byte for byte.
bool allValid(const config::ProjectConfig& project) {
  if (!valid(project.Project)) return false;
  for (const auto& [name, env] : project.Environments) {
    const auto& build = env.Build;
    if (!valid(name) || !valid(env.ServiceUUID) || !valid(env.Domain) || !valid(env.Branch) ||
        !valid(build.Type) || !valid(build.PHP) || !valid(build.Assets.Command) ||
        !valid(build.Assets.OutputDir) || !allValid(env.Hooks.PreDeploy) ||
        !allValid(env.Hooks.PostDeploy)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto project = config::DecodeProject(fuzz::Text(data, size));
  if (!project) {
    fuzz::Require(!project.error().Message().empty(), "a decoding error says something");
    return 0;
  }
  const std::string written = config::EncodeProject(*project);
  const auto back = config::DecodeProject(written);
  fuzz::Require(back.has_value(), "the written file reads back");
  if (allValid(*project)) {
    fuzz::Require(*back == *project, "the written file reads back as the same record");
    return 0;
  }
  // Names that differed only by invalid bytes may have become one: the record read back is the
  // one that must survive the next rewrite.
  const auto again = config::DecodeProject(config::EncodeProject(*back));
  fuzz::Require(again.has_value() && *again == *back,
                "a rewritten file reads back as the same record");
  return 0;
}
