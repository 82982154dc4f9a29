#pragma once

#include <string_view>

#include "api/client.h"
#include "config/global.h"
#include "core/error.h"

namespace brenvik::cmd {

// The keys a first deploy needs, for the init wizard. The user's SSH key pair (the settings' key
// path, else the default one) is generated when missing, then registered with the provider on
// every run and its copy to the services reported. For a Laravel project whose origin is on
// GitHub, the provider is asked for the service's Git deploy key, and a new one is shown with
// GitHub's page for adding it and a question whether that is done. Fails only when the key
// cannot be generated, read or registered, or when the question is cancelled.
core::Status provisionKeys(const api::Client& client, const config::GlobalConfig& global,
                           std::string_view serviceUUID, std::string_view buildType);

}  // namespace brenvik::cmd
