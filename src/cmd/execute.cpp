#include "cmd/execute.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/client.h"
#include "cmd/command_tree.h"
#include "cmd/version.h"
#include "core/rollback_failed_error.h"
#include "os/process.h"
#include "term/program.h"
#include "ui/output.h"

namespace brenvik::cmd {

int ExitStatus(const core::Status& outcome) {
  if (outcome) return 0;
  return core::Find<core::RollbackFailedError>(outcome.error()) != nullptr ? 2 : 1;
}

int Execute(int argc, char** argv) {
  // A reader that goes away (`brenvik deploy | head`) or a connection closed under a write must
  // not kill the program half-way through a deploy.
  os::IgnoreBrokenPipes();
  api::Version = std::string(version);
  const auto root = NewRootCommand();
  const core::Status outcome = root->Execute(std::vector<std::string>(argv + 1, argv + argc));
  if (!outcome) ui::Error(outcome.error().Message());
  return ExitStatus(outcome);
}

int Leave(int status) {
  // A dashboard load abandoned at quit may still be inside the HTTP or TLS library, which the
  // normal exit would tear down under it: leave without the exit-time clean-up instead.
  if (term::CommandsStillRunning()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace brenvik::cmd
