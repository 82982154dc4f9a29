#include "cmd/execute.h"

#include <string>
#include <vector>

#include "cmd/command_tree.h"
#include "core/rollback_failed_error.h"
#include "ui/output.h"

namespace brenvik::cmd {

int ExitStatus(const core::Status& outcome) {
  if (outcome) return 0;
  return core::Find<core::RollbackFailedError>(outcome.error()) != nullptr ? 2 : 1;
}

int Execute(int argc, char** argv) {
  const auto root = NewRootCommand();
  // Start-up copy of `version` into the API client's user agent (once the api module exists):
  // api::SetVersion(version);
  const core::Status outcome = root->Execute(std::vector<std::string>(argv + 1, argv + argc));
  if (!outcome) ui::Error(outcome.error().Message());
  return ExitStatus(outcome);
}

}  // namespace brenvik::cmd
