#pragma once

#include <string_view>

#include "api/client.h"
#include "cli/command.h"
#include "config/global.h"
#include "config/project.h"
#include "core/error.h"

namespace brenvik::cmd {

// True for the build types deployed as files only: "react" and "static".
bool isStaticType(std::string_view buildType);

// The whole deploy of a "react" or "static" project: confirmation, hooks, optional build, the
// output directory published into the document root over SSH, the deploy-history record.
// `kind` ("deploy" or "setup") is recorded as the type; hooks run unless `skipHooks` (which
// `deploy setup` always gives).
core::Status runStaticDeploy(cli::Command& cmd, const config::GlobalConfig& global,
                             const api::Client& client, std::string_view envName, bool yes,
                             std::string_view kind, bool skipHooks, const config::EnvConfig& env);

}  // namespace brenvik::cmd
