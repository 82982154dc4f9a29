/*
 * Shows the logged-in account: the settings must hold a token, the API's profile call gives the
 * name, email and plan, and the API URL is printed with redactions.
 */
#include "api/client.h"
#include "cmd/context.h"
#include "cmd/run.h"
#include "config/global.h"
#include "core/text.h"
#include "ui/output.h"

namespace brenvik::cmd {

core::Status runWhoami(cli::Command&, const Args&) {
  auto global = loggedInSettings();
  if (!global) return core::Fail(global.error());
  auto profile = api::New(global->APIURL, global->Token).Me();
  // Authentication failures are rewritten by FriendlyAuthError before they are returned.
  if (!profile) return core::Fail(api::FriendlyAuthError(profile.error()));

  ui::Header("Compte Brenvik");
  printLine(fmt::format("  Nom   : {}", profile->Name));
  printLine(fmt::format("  Email : {}", profile->Email));
  printLine(fmt::format("  Plan  : {}", profile->Plan));
  printLine(fmt::format("  API   : {}", core::RedactedURL(global->APIURL)));
  return {};
}

}  // namespace brenvik::cmd
