#include <chrono>
#include <string>

#include "api/fetch.h"
#include "brenvik/build_settings.h"
#include "cmd/context.h"
#include "cmd/run.h"
#include "cmd/version.h"
#include "core/text.h"
#include "os/env.h"
#include "os/platform.h"
#include "ui/output.h"

namespace brenvik::cmd {

namespace {

constexpr std::chrono::seconds kVersionCheckLimit{10};

// BRENVIK_DOWNLOAD_BASE, for a mirror or a test server, else the provider's latest release.
std::string downloadBase() {
  std::string base = os::Getenv("BRENVIK_DOWNLOAD_BASE");
  if (!base.empty()) return base;
  return fmt::format("https://{}/releases/latest", settings::kDownloadHost);
}

// The command that installs the latest release again; always from the provider's host.
std::string reinstallCommand() {
  if constexpr (os::kThisPlatform == os::Platform::Windows) {
    return fmt::format("irm https://{}/install.ps1 | iex", settings::kDownloadHost);
  } else {
    return fmt::format("curl -fsSL https://{}/install.sh | sh", settings::kDownloadHost);
  }
}

// The latest version as the download host's version file gives it, without surrounding white
// space.
core::Result<std::string> fetchLatestVersion() {
  auto fetched = api::Fetch(downloadBase() + "/VERSION", kVersionCheckLimit);
  if (!fetched) {
    return core::Fail(
        core::Wrap(fetched.error(), "impossible de contacter {} : {}", settings::kDownloadHost));
  }
  if (fetched->Status != 200) {
    return core::Fail(
        core::Errorf("réponse inattendue ({}) en vérifiant la dernière version", fetched->Status));
  }
  if (fetched->BodyError) return core::Fail(*fetched->BodyError);
  return std::string(core::TrimSpace(fetched->Body));
}

}  // namespace

// Only tells whether a newer release exists; nothing is downloaded or replaced.
core::Status runUpdate(cli::Command&, const Args&) {
  ui::Step("Vérification de la dernière version disponible...");
  auto latest = fetchLatestVersion();
  if (!latest) return core::Fail(latest.error());
  if (*latest == version) {
    ui::Success(fmt::format("Déjà à jour (v{}).", version));
    return {};
  }
  ui::Info(fmt::format("Nouvelle version disponible : v{} (actuelle : v{})", *latest, version));
  ui::Warn("Mise à jour automatique non disponible sur cette plateforme.");
  printLine(fmt::format("  Relancez : {}", reinstallCommand()));
  return {};
}

}  // namespace brenvik::cmd
