#include <cstdio>
#include <string>

#include "api/client.h"
#include "brenvik/build_settings.h"
#include "cmd/context.h"
#include "cmd/run.h"
#include "cmd/version.h"
#include "config/global.h"
#include "os/platform.h"
#include "os/process.h"
#include "term/fields.h"
#include "term/form.h"
#include "ui/output.h"

namespace brenvik::cmd {

namespace {

std::string developerPanelURL() {
  return fmt::format("https://{}/client/developer", settings::kWebHost);
}

// Opens the address in the user's browser without waiting; fails only when the opener cannot
// be started.
core::Status openBrowser(const std::string& address) {
  return os::StartDetached(os::BrowserCommand(address));
}

// Text, then a link on the same line.
void printWithLink(std::string_view text, std::string_view address) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  ui::Link(address);
}

void showWebInstructions() {
  ui::Info("Ouverture du panel developer dans votre navigateur...");
  if (!openBrowser(developerPanelURL())) {
    ui::Warn("Impossible d'ouvrir le navigateur automatiquement.");
  }
  printLine();
  printWithLink("  Rendez-vous sur : ", developerPanelURL());
  printLine();
  printLine("  1. Cliquez sur « Nouvelle clé API »");
  printLine("  2. Sélectionnez le scope  cli:deploy");
  printLine(fmt::format("  3. Copiez votre token {}...", settings::kTokenPrefix));
  printLine();
  printLine(fmt::format("  Puis lancez : brenvik login --token {}...", settings::kTokenPrefix));
}

// The token typed into a masked prompt, taken as typed.
core::Result<std::string> askToken() {
  printWithLink("  Créez une clé API sur : ", developerPanelURL());
  printLine("  Scope requis : cli:deploy");
  printLine();
  term::InputField field(fmt::format("Collez votre token ({}*)", settings::kTokenPrefix));
  field.SetMasked(true);
  if (!term::RunForm({&field})) return core::Fail(core::Error("saisie annulée"));
  return field.Value();
}

// The token is written to the settings file only once the API has accepted it, so that a
// failed login leaves the file as it was.
core::Status logIn(std::string token) {
  ui::Banner("Connexion Brenvik", fmt::format("v{}", version));
  ui::Divider();
  if (token.empty()) {
    auto typed = askToken();
    if (!typed) return core::Fail(typed.error());
    token = *std::move(typed);
  }
  if (token.empty()) return core::Fail(core::Error("token vide — opération annulée"));

  auto global = config::LoadGlobal();
  if (!global) return core::Fail(global.error());
  ui::Step("Vérification du token...");
  auto profile = api::New(global->APIURL, token).Me();
  if (!profile) return core::Fail(api::FriendlyAuthError(profile.error()));

  global->Token = std::move(token);
  if (global->SSHKeyPath.empty()) global->SSHKeyPath = config::DefaultSSHKeyPath();
  if (auto saved = config::SaveGlobal(*global); !saved) return saved;

  printLine();
  ui::Success(fmt::format("Connecté en tant que {} ({})", profile->Name, profile->Email));
  ui::Info("Lancez « brenvik init » dans votre projet pour commencer.");
  return {};
}

}  // namespace

core::Status runLogin(cli::Command& cmd, const Args&) {
  if (cmd.Flags().GetBool("web").value_or(false)) {
    showWebInstructions();
    return {};
  }
  return logIn(cmd.Flags().GetString("token").value_or(""));
}

}  // namespace brenvik::cmd
