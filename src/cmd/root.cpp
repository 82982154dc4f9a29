#include "cmd/run.h"
#include "tui/interactive.h"

namespace brenvik::cmd {

core::Status runRoot(cli::Command& root, const Args&, [[maybe_unused]] cli::Command& deploy) {
  const bool plain = root.Flags().GetBool("plain").value_or(false);
  if (!tui::Interactive(plain)) {
    root.PrintHelp();
    return {};
  }
  // The dashboard and the hand-over to `deploy` come here.
  return core::Fail(notYetAvailable());
}

}  // namespace brenvik::cmd
