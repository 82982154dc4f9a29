#pragma once

#include "cli/command.h"
#include "core/error.h"
#include "tui/app.h"

namespace brenvik::cmd {

// What `brenvik` does once the dashboard has ended: nothing, unless `action` asks for a deploy;
// then `deploy` runs in this process as `deploy --yes --env <Env>` would, and its outcome is
// returned as it is.
core::Status handOver(const tui::ExitAction& action, cli::Command& deploy);

}  // namespace brenvik::cmd
