#include "deploy/static_deployer.h"

#include <fmt/format.h>

#include <algorithm>
#include <ranges>
#include <vector>

#include "deploy/reporter.h"
#include "deploy/shell.h"

namespace brenvik::deploy {

namespace {

// `path` with empty and "." segments dropped and ".." segments applied: "/home/u/./apps/../"
// gives "/home/u", "~/.." gives ".". Above the root is the root.
std::string lexicalPath(std::string_view path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> kept;
  for (const auto piece : std::views::split(path, '/')) {
    const std::string_view segment(piece.begin(), piece.end());
    if (segment.empty() || segment == ".") continue;
    if (segment == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
      continue;
    }
    if (segment == ".." && absolute) continue;
    kept.push_back(segment);
  }
  std::string joined = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += '/';
    joined += kept[i];
  }
  return joined.empty() ? "." : joined;
}

// "/", the login directory or above it, the home directory named by "~".
bool isWholeAccount(const std::string& path) {
  if (path == "/" || path == "." || path == "~") return true;
  return std::ranges::all_of(std::views::split(path, '/'), [](const auto& piece) {
    return std::string_view(piece.begin(), piece.end()) == "..";
  });
}

}  // namespace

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

core::Status ValidateDocroot(std::string_view docroot, std::string_view appDir) {
  if (docroot.empty()) return {};
  const std::string target = lexicalPath(docroot);
  const bool holdsApp = !appDir.empty() && lexicalPath(appDir).starts_with(target + "/");
  if (!isWholeAccount(target) && !holdsApp) return {};
  return core::Fail(core::Errorf(
      "docroot cible refusé (public_dir '{}') : le remplacer viderait le compte ou le dossier de "
      "l'application — vérifiez le document root du domaine",
      docroot));
}

std::string swapDocrootCmd(std::string_view docroot, std::string_view tmpDir) {
  std::string spared;
  for (const std::string_view name : preservedNames) {
    spared += fmt::format(" ! -name {}", ShellQuote(name));
  }
  const std::string d = ShellQuote(docroot), t = ShellQuote(tmpDir);
  // "D/" rather than "D": find does not enter a starting point that is a symbolic link, and a
  // document root linked to another directory (common on shared hosting) would keep its old
  // files beside the new ones.
  return fmt::format(
      "mkdir -p {0} && find {0}/ -mindepth 1 -maxdepth 1{1} -exec rm -rf {{}} + && "
      "cp -a {2}/. {0}/ && rm -rf {2}",
      d, spared, t);
}

}  // namespace brenvik::deploy
