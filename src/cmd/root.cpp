#include "cmd/root.h"

#include "api/client.h"
#include "cmd/context.h"
#include "cmd/run.h"
#include "tui/interactive.h"
#include "ui/output.h"

namespace brenvik::cmd {

core::Status runRoot(cli::Command& root, const Args&, cli::Command& deploy) {
  const bool plain = root.Flags().GetBool("plain").value_or(false);
  if (!tui::Interactive(plain)) {
    root.PrintHelp();
    return {};
  }
  // A settings file that cannot be read is reported by the commands that need it, not here.
  auto global = loggedInSettings();
  if (!global) {
    ui::Warn("Non connecté — lancez : brenvik login");
    return {};
  }
  auto action = tui::RunApp(api::New(global->APIURL, global->Token));
  if (!action) return core::Fail(std::move(action.error()));
  return handOver(*action, deploy);
}

core::Status handOver(const tui::ExitAction& action, cli::Command& deploy) {
  if (action.Kind != "deploy") return {};
  // Set by name as the command line would; a flag that refuses keeps its value.
  static_cast<void>(deploy.Flags().Set("env", action.Env));
  static_cast<void>(deploy.Flags().Set("yes", "true"));
  return deploy.Run(deploy, {});
}

}  // namespace brenvik::cmd
