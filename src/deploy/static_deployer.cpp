#include "deploy/static_deployer.h"

#include <fmt/format.h>

#include <algorithm>
#include <ranges>

#include "core/text.h"
#include "deploy/incremental.h"
#include "deploy/reporter.h"
#include "deploy/shell.h"
#include "deploy/stop_on_request.h"

namespace brenvik::deploy {

namespace {

// "/", the login directory or above it, the home directory named by "~".
bool isWholeAccount(const std::string& path) {
  if (path == "/" || path == "." || path == "~") return true;
  return std::ranges::all_of(std::views::split(path, '/'), [](const auto& piece) {
    return std::string_view(piece.begin(), piece.end()) == "..";
  });
}

// The preserved names as a shell list.
std::string preservedList() {
  std::string list;
  for (const std::string_view name : preservedNames) list += " " + ShellQuote(name);
  return list;
}

// Where the swap puts the old content of `docroot` aside: a sibling, like the staging directory.
std::string asideDir(std::string_view docroot) { return remoteSibling(docroot, ".bv-deploy-old"); }

}  // namespace

std::string sparedFindClauses() {
  std::string clauses;
  for (const std::string_view name : preservedNames) {
    clauses += fmt::format(" ! -name {}", ShellQuote(name));
  }
  return clauses;
}

StepReporter& StaticDeployer::reporter() const { return reporterOrPrint(Reporter); }

core::Status StaticDeployer::Deploy(const std::string& localDir) {
  if (Uploader == nullptr) return core::Fail(core::Error("uploader non configuré"));
  if (Docroot.empty()) {
    return core::Fail(core::Error("docroot cible non renseigné (public_dir vide)"));
  }
  const std::string tmpDir = remoteSibling(Docroot, ".bv-deploy-tmp");

  reporter().Step("Upload du build vers un dossier temporaire...");
  // What the server holds is read before its manifest goes; a local tree that cannot be read is
  // left to the whole upload to report.
  std::optional<std::vector<LocalEntry>> local;
  std::optional<SyncPlan> plan;
  if (Incremental != nullptr) {
    if (auto scanned = Incremental->Scanner.Scan(localDir)) local = *std::move(scanned);
    if (local) plan = planChanges(*local);
  }
  // The upload only adds files: whatever an earlier failed upload left there would otherwise be
  // published with this build. And a manifest must never outlive the content it describes.
  std::string emptying = fmt::format("rm -rf {}", ShellQuote(tmpDir));
  if (Incremental != nullptr) emptying += " && rm -f " + ShellQuote(manifestPath(Docroot));
  if (auto emptied = SSH.Run(emptying); !emptied) {
    return core::Fail(core::Wrap(emptied.error(), "vidage du dossier temporaire : {}"));
  }
  if (auto uploaded = upload(localDir, tmpDir, local, plan); !uploaded) {
    return core::Fail(core::Wrap(uploaded.error(), "upload du build : {}"));
  }

  reporter().Step("Remplacement du contenu du docroot...");
  if (auto swapped = SwapIntoDocroot(SSH, reporter(), Docroot, tmpDir); !swapped) return swapped;
  // Without a manifest the next deploy sends the whole tree: nothing to tell the user here.
  if (local) (void)RecordManifest(*Incremental, Docroot, *local);
  return {};
}

std::optional<SyncPlan> StaticDeployer::planChanges(const std::vector<LocalEntry>& local) const {
  auto published = ReadPublishedState(Incremental->Reader, Docroot);
  if (!published) return std::nullopt;
  return PlanSync(local, published->manifest, published->listing);
}

core::Status StaticDeployer::upload(const std::string& localDir, const std::string& tmpDir,
                                    const std::optional<std::vector<LocalEntry>>& local,
                                    const std::optional<SyncPlan>& plan) {
  if (plan) {
    auto staged = LinkStaging(SSH, Incremental->Input, Docroot, tmpDir, *plan);
    if (staged && !plan->send.empty()) {
      if (auto sent =
              Incremental->Uploader.UploadFiles(localDir, plan->send, tmpDir, DescribeSync(*plan));
          !sent) {
        return sent;
      }
    }
    // Checked before it goes online: a staging that went wrong on this server is thrown away.
    if (staged && StagingMatches(Incremental->Reader, tmpDir, *local)) return {};
    if (!staged && core::Find<Interrupted>(staged.error())) return staged;
    // This server cannot stage by links: the whole tree goes, into an empty directory.
    if (auto emptied = SSH.Run(fmt::format("rm -rf {}", ShellQuote(tmpDir))); !emptied) {
      return emptied;
    }
  }
  return Uploader->UploadDir(localDir, tmpDir);
}

core::Status ValidateDocroot(std::string_view docroot, std::string_view appDir) {
  if (docroot.empty()) return {};
  const std::string target = core::CleanPath(docroot);
  const bool holdsApp = !appDir.empty() && core::CleanPath(appDir).starts_with(target + "/");
  if (!isWholeAccount(target) && !holdsApp) return {};
  return core::Fail(core::Errorf(
      "docroot cible refusé (public_dir '{}') : le remplacer viderait le compte ou le dossier de "
      "l'application — vérifiez le document root du domaine",
      docroot));
}

std::string swapDocrootCmd(std::string_view docroot, std::string_view staging) {
  // R is the document root as the server resolves it (through a link, common on shared
  // hosting): whatever the spelling, the account is never emptied. Renames keep the old site
  // whole until the new one is in: `move` takes every entry but the preserved ones from one
  // directory into another, `back` puts the old entries back and fails.
  const std::string restored =
      ShellQuote("remplacement annulé : l'ancien contenu du docroot est remis en place\\n");
  const std::string stranded = ShellQuote(
      "remplacement annulé, mais l'ancien contenu du docroot n'a pas pu être remis en place : il "
      "est dans %s\\n");
  return fmt::format(
      "D={d}; S={s}; O={o}; mkdir -p \"$D\" || exit 1; {guard}"
      "if [ -e \"$O\" ] || [ -L \"$O\" ]; then rm -rf \"$O\" 2>/dev/null || mv \"$O\" \"$O.$$\" || "
      "exit 1; fi; mkdir \"$O\" || exit 1; "
      "move() {{ find \"$1\"/ -mindepth 1 -maxdepth 1{spared} -exec sh -c 'mv \"$@\" \"$0\"' "
      "\"$2\"/ {{}} +; }}; "
      "merge() {{ for n in{preserved}; do if [ -e \"$S/$n\" ]; then if [ -e \"$R/$n\" ]; then "
      "cp -a \"$S/$n/.\" \"$R/$n/\"; else mv \"$S/$n\" \"$R/\"; fi || return 1; fi; done; }}; "
      "back() {{ move \"$O\" \"$R\" && rmdir \"$O\" && printf {restored} >&2 || "
      "printf {stranded} \"$O\" >&2; exit 1; }}; "
      "move \"$R\" \"$O\" || back; "
      "merge && move \"$S\" \"$R\" || {{ find \"$R\"/ -mindepth 1 -maxdepth 1{spared} -exec rm -rf "
      "{{}} +; back; }}; "
      "rm -rf \"$S\"; exit 0",
      fmt::arg("d", ShellQuote(docroot)), fmt::arg("s", ShellQuote(staging)),
      fmt::arg("o", ShellQuote(asideDir(docroot))),
      fmt::arg("guard", resolveBelowLoginDir("\"$D\"", "docroot")),
      fmt::arg("spared", sparedFindClauses()), fmt::arg("preserved", preservedList()),
      fmt::arg("restored", restored), fmt::arg("stranded", stranded));
}

core::Status SwapIntoDocroot(Runner& ssh, StepReporter& reporter, std::string_view docroot,
                             std::string_view staging) {
  if (auto swapped = ssh.Run(swapDocrootCmd(docroot, staging)); !swapped) {
    return core::Fail(core::Wrap(swapped.error(), "remplacement du docroot : {}"));
  }
  // The new site is in place: an old entry the account cannot delete (made by the web server's
  // user, say) stays aside, named, and the deploy still succeeds.
  const std::string aside = asideDir(docroot);
  if (auto removed = ssh.Run(fmt::format("rm -rf {}", ShellQuote(aside))); !removed) {
    std::string why = removed.error().Message();  // rm names each entry it could not remove
    std::ranges::replace(why, '\n', ';');
    reporter.Step(fmt::format(
        "Avertissement : l'ancien contenu du docroot n'a pas pu être entièrement supprimé, il "
        "reste dans {} ({})",
        aside, why));
  }
  return {};
}

}  // namespace brenvik::deploy
