#include "deploy/static_deployer.h"

#include <fmt/format.h>

#include "deploy/reporter.h"
#include "deploy/shell.h"

namespace brenvik::deploy {

StepReporter& StaticDeployer::reporter() const { return reporterOrPrint(Reporter); }

core::Status StaticDeployer::Deploy(const std::string& localDir) {
  if (Uploader == nullptr) return core::Fail(core::Error("uploader non configuré"));
  if (Docroot.empty()) {
    return core::Fail(core::Error("docroot cible non renseigné (public_dir vide)"));
  }
  const std::string tmpDir = remoteSibling(Docroot, ".bv-deploy-tmp");

  reporter().Step("Upload du build vers un dossier temporaire...");
  // The upload only adds files: whatever an earlier failed upload left there would otherwise be
  // published with this build.
  if (auto emptied = SSH.Run(fmt::format("rm -rf {}", ShellQuote(tmpDir))); !emptied) {
    return core::Fail(core::Wrap(emptied.error(), "vidage du dossier temporaire : {}"));
  }
  if (auto uploaded = Uploader->UploadDir(localDir, tmpDir); !uploaded) {
    return core::Fail(core::Wrap(uploaded.error(), "upload du build : {}"));
  }

  reporter().Step("Remplacement du contenu du docroot...");
  if (auto swapped = SSH.Run(swapDocrootCmd(Docroot, tmpDir)); !swapped) {
    return core::Fail(core::Wrap(swapped.error(), "remplacement du docroot : {}"));
  }
  return {};
}

std::string swapDocrootCmd(std::string_view docroot, std::string_view tmpDir) {
  std::string spared;
  for (const std::string_view name : preservedNames) {
    spared += fmt::format(" ! -name {}", ShellQuote(name));
  }
  const std::string d = ShellQuote(docroot), t = ShellQuote(tmpDir);
  return fmt::format(
      "mkdir -p {0} && find {0} -mindepth 1 -maxdepth 1{1} -exec rm -rf {{}} + && "
      "cp -a {2}/. {0}/ && rm -rf {2}",
      d, spared, t);
}

}  // namespace brenvik::deploy
