#pragma once

#include <string_view>

#include "brenvik/build_settings.h"

namespace brenvik::cmd {

// The build version: shown by --version, compared by `update`, sent in the API user agent.
inline constexpr std::string_view version = settings::kVersion;

}  // namespace brenvik::cmd
