#include "deploy/static_deployer.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <ranges>
#include <sstream>

#include "core/text.h"
#include "deploy/private_dir.h"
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

// `path` relative to `top` when it lies strictly inside, else nothing.
std::optional<std::string> below(std::string_view top, std::string_view path) {
  if (top.empty() || path.empty()) return std::nullopt;
  const std::string prefix = top == "/" ? "/" : std::string(top) + "/";
  if (!path.starts_with(prefix) || path.size() == prefix.size()) return std::nullopt;
  return std::string(path.substr(prefix.size()));
}

// `base` followed by a level of the swap ("" for the top), for the shell.
std::string atLevel(std::string_view base, std::string_view level) {
  return level.empty() ? std::string(base) : std::string(base) + "/" + ShellQuote(level);
}

// The first lines of what a command printed, for a message.
std::string firstLines(std::string_view text, std::size_t count) {
  std::istringstream lines{std::string(core::TrimSpace(text))};
  std::vector<std::string> kept;
  for (std::string line; kept.size() < count && std::getline(lines, line);) kept.push_back(line);
  return fmt::format("{}", fmt::join(kept, "; "));
}

// Runs a command that ends with status 0 and prints only what went wrong: that text, if any, is
// the error.
core::Status runExplained(OutputReader& reader, const std::string& command) {
  auto printed = reader.ReadOutput(command);
  if (!printed) return core::Fail(printed.error());
  if (core::TrimSpace(*printed).empty()) return {};
  return core::Fail(core::Error(firstLines(*printed, 3)));
}

// Removes what the paths name, each one: what cannot be removed is set aside as "<path>.<pid>",
// never left to block the next deploy.
std::string clearCmd(const std::vector<std::string>& paths) {
  std::string quoted;
  for (const std::string& path : paths) quoted += " " + ShellQuote(path);
  return fmt::format(
      "{}for P in{}; do {{ [ ! -e \"$P\" ] && [ ! -L \"$P\" ]; }} || wipe \"$P\" 2>/dev/null || "
      "mv -f -- \"$P\" \"$P.$$\" 2>/dev/null || wipe \"$P\" 2>&1; done; exit 0",
      defineWipe(), quoted);
}

// The local entry that would take the place of a nested site, if any: the site's own path, or
// what stands in the build where a directory leading to it is.
std::optional<std::string> takenPlace(const std::string& localDir, const NestedSite& site) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (auto slash = site.Path.find('/'); slash != std::string::npos;
       slash = site.Path.find('/', slash + 1)) {
    const std::string level = site.Path.substr(0, slash);
    const auto status = fs::symlink_status(fs::path(localDir) / level, ec);
    if (ec) return std::nullopt;
    if (!fs::exists(status)) return std::nullopt;
    if (!fs::is_directory(status)) return level;
  }
  if (fs::exists(fs::symlink_status(fs::path(localDir) / site.Path, ec))) return site.Path;
  return std::nullopt;
}

// Nothing of the build may take the place of another site of the account.
core::Status refuseNestedInBuild(const std::string& localDir, std::string_view docroot,
                                 const std::vector<NestedSite>& nested) {
  for (const NestedSite& site : nested) {
    if (auto taken = takenPlace(localDir, site)) {
      return core::Fail(core::Errorf(
          "build refusé : il contient « {} », là où {} est servi ({}) — le publier écraserait ce "
          "site ; renommez-le dans le build ou changez le document root de {}",
          *taken, site.Domain, RemoteJoin({docroot, site.Path}), site.Domain));
    }
  }
  return {};
}

// What the user is told of the sites kept in the document root.
std::string keptSites(const std::vector<NestedSite>& nested) {
  std::vector<std::string> named;
  for (const NestedSite& site : nested) {
    named.push_back(fmt::format("{} ({})", site.Path, site.Domain));
  }
  return fmt::format("Sites d'autres domaines gardés tels quels dans le docroot : {}",
                     fmt::join(named, ", "));
}

bool interrupted(const core::Error& error) { return core::Find<Interrupted>(error) != nullptr; }

}  // namespace

std::vector<NestedSite> NestedSites(std::string_view docroot, const std::vector<OtherSite>& others,
                                    const ServerSurvey* survey) {
  std::vector<NestedSite> nested;
  const auto add = [&](std::optional<std::string> path, const std::string& domain) {
    if (!path) return;
    const std::string_view first = std::string_view(*path).substr(0, path->find('/'));
    if (std::ranges::find(preservedNames, first) != preservedNames.end()) return;
    NestedSite site{.Path = *std::move(path), .Domain = domain};
    if (std::ranges::find(nested, site) == nested.end()) nested.push_back(std::move(site));
  };
  const std::string top = core::CleanPath(docroot);
  for (std::size_t i = 0; i < others.size(); ++i) {
    add(below(top, core::CleanPath(others[i].Directory)), others[i].Domain);
    if (survey != nullptr && i < survey->resolvedSites.size()) {
      add(below(survey->resolvedDocroot, survey->resolvedSites[i]), others[i].Domain);
    }
  }
  return nested;
}

StepReporter& StaticDeployer::reporter() const { return reporterOrPrint(Reporter); }
InfoReporter& StaticDeployer::notes() const { return notesOrPrint(Notes); }

core::Status StaticDeployer::Deploy(const std::string& localDir) {
  if (Uploader == nullptr || Incremental == nullptr) {
    return core::Fail(core::Error("uploader non configuré"));
  }
  if (Docroot.empty()) {
    return core::Fail(core::Error("docroot cible non renseigné (public_dir vide)"));
  }
  reporter().Step("Upload du build vers un dossier temporaire...");
  // Refused before the server is asked anything: the other sites as the provider spells them.
  if (auto clear = refuseNestedInBuild(localDir, Docroot, NestedSites(Docroot, OtherSites));
      !clear) {
    return clear;
  }
  // A local tree that cannot be read is left to the whole upload to report.
  const auto local = Incremental->Scanner.Scan(localDir);
  auto found = surveyServer(localDir);
  if (!found) return core::Fail(found.error());
  std::string whyWhole;
  const std::optional<SyncPlan> plan = planChanges(*found, local, whyWhole);
  // A manifest must never outlive the content it describes; and an upload only adds files:
  // whatever an earlier failed upload left would otherwise be published with this build.
  if (auto emptied = runExplained(
          Incremental->Reader,
          clearCmd({found->work.staging, found->work.manifest, found->work.manifest + ".new"}));
      !emptied) {
    return core::Fail(core::Wrap(emptied.error(), "vidage du dossier temporaire : {}"));
  }
  if (auto uploaded = upload(localDir, *found, local, plan, whyWhole); !uploaded) {
    return core::Fail(core::Wrap(uploaded.error(), "upload du build : {}"));
  }

  reporter().Step("Remplacement du contenu du docroot...");
  if (auto swapped = swap(*found); !swapped) return swapped;
  // Without a manifest the next deploy sends the whole tree: nothing to tell the user here.
  if (local) {
    (void)RecordManifest(*Incremental, Docroot, found->spared, found->work.manifest, *local);
  }
  return {};
}

core::Result<StaticDeployer::survey> StaticDeployer::surveyServer(const std::string& localDir) {
  auto read = Incremental->Reader.ReadOutput(
      SurveyCmd(Docroot, OtherSites, Spared(NestedSites(Docroot, OtherSites))));
  if (!read) return core::Fail(core::Wrap(read.error(), "état du serveur : {}"));
  auto server = ParseSurvey(*read);
  if (!server) {
    return core::Fail(core::Errorf("état du serveur : réponse inattendue\n{}",
                                   firstLines(core::Printable(*read), 5)));
  }
  // The server may see more of them than their spelling tells (a link on the way).
  Spared spared(NestedSites(Docroot, OtherSites, &*server));
  if (auto clear = refuseNestedInBuild(localDir, Docroot, spared.Nested()); !clear) {
    return core::Fail(clear.error());
  }
  if (server->listing) {
    std::erase_if(*server->listing,
                  [&](const ServerEntry& entry) { return spared.Covers(entry.path); });
  }
  if (!spared.Nested().empty()) notes().Info(keptSites(spared.Nested()));

  const std::string& e = server->privateDir;
  workplace work{.staging = e + "/" + std::string(kStagingName),
                 .old = e + "/" + std::string(kOldName),
                 .manifest = e + "/" + std::string(kManifestName)};
  // The swap renames between the document root and these: they must share its file system.
  if (!server->sameFileSystem) {
    work.staging = remoteSibling(Docroot, ".bv-deploy-tmp");
    work.old = remoteSibling(Docroot, ".bv-deploy-old");
    notes().Info(fmt::format(
        "Dossiers de travail à côté du docroot ({}, .bv-deploy-old) : {} est sur un autre "
        "système de fichiers que lui",
        work.staging, e));
  }
  return survey{*std::move(server), std::move(spared), std::move(work)};
}

std::optional<SyncPlan> StaticDeployer::planChanges(
    const survey& found, const core::Result<std::vector<LocalEntry>>& local,
    std::string& whyWhole) const {
  const ServerSurvey& server = found.server;
  if (!local) {
    whyWhole = "le site local n'a pas pu être lu : " + local.error().Message();
  } else if (!server.listing) {
    whyWhole = "le serveur ne sait pas lister le site (find -printf)";
  } else if (!server.manifest) {
    // Into a document root that holds no file, the whole tree is all there is to send.
    if (!std::ranges::all_of(*server.listing, [](const ServerEntry& entry) {
          return entry.type == EntryType::Directory;
        })) {
      whyWhole = "aucun manifeste du déploiement précédent";
    }
  } else if (auto manifest = ParseManifest(*server.manifest); !manifest) {
    whyWhole = "le manifeste du déploiement précédent est illisible";
  } else {
    return PlanSync(*local, *manifest, *server.listing);
  }
  return std::nullopt;
}

core::Status StaticDeployer::upload(const std::string& localDir, const survey& found,
                                    const core::Result<std::vector<LocalEntry>>& local,
                                    const std::optional<SyncPlan>& plan, std::string whyWhole) {
  const std::string& staging = found.work.staging;
  if (plan) {
    auto staged = LinkStaging(SSH, Incremental->Input, Docroot, staging, found.server.privateDir,
                              found.spared, *plan);
    if (!staged && interrupted(staged.error())) return staged;
    if (staged && !plan->send.empty()) {
      if (auto sent =
              Incremental->Uploader.UploadFiles(localDir, plan->send, staging, DescribeSync(*plan));
          !sent) {
        return sent;
      }
    }
    // Checked before it goes online: a staging that went wrong on this server is thrown away.
    if (staged) {
      auto matches = StagingMatches(Incremental->Reader, staging, found.spared, *local);
      if (!matches && interrupted(matches.error())) return core::Fail(matches.error());
      if (matches && *matches) return {};
      whyWhole = "la copie préparée sur le serveur ne correspondait pas au site local";
    } else {
      whyWhole = "le serveur n'a pas pu préparer la copie par liens physiques";
    }
    if (auto emptied = runExplained(Incremental->Reader, clearCmd({staging})); !emptied) {
      return emptied;
    }
  }
  if (!whyWhole.empty()) notes().Info("Tout le site est envoyé : " + whyWhole);
  return Uploader->UploadDir(localDir, staging);
}

core::Status StaticDeployer::swap(const survey& found) {
  const std::string& old = found.work.old;
  if (auto swapped = SSH.Run(swapDocrootCmd(Docroot, found.work.staging, old, found.spared));
      !swapped) {
    return core::Fail(core::Wrap(swapped.error(), "remplacement du docroot : {}"));
  }
  // The new site is in place: an old entry the account cannot delete (made by the web server's
  // user, say) stays aside, named, and the deploy still succeeds; the next swap sets it further
  // aside.
  if (auto removed = runExplained(Incremental->Reader, fmt::format("{}wipe {} 2>&1; exit 0",
                                                                   defineWipe(), ShellQuote(old)));
      !removed) {
    reporter().Step(fmt::format(
        "Avertissement : l'ancien contenu du docroot n'a pas pu être entièrement supprimé, il "
        "reste dans {} ({})",
        old, removed.error().Message()));
  }
  return {};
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

std::string swapDocrootCmd(std::string_view docroot, std::string_view staging,
                           std::string_view aside, const Spared& spared) {
  // R is the document root as the server resolves it (through a link, common on shared
  // hosting): whatever the spelling, the account is never emptied. Renames keep the old site
  // whole until the new one is in: `move` takes every entry of ours, level by level, from one
  // directory into another; `back` puts the old entries back and fails.
  const std::string restored =
      ShellQuote("remplacement annulé : l'ancien contenu du docroot est remis en place\\n");
  const std::string stranded = ShellQuote(
      "remplacement annulé, mais l'ancien contenu du docroot n'a pas pu être remis en place : il "
      "est dans %s\\n");
  // Moving a directory to another one rewrites its "..": it must be writable for that.
  const std::string moveEntries = ShellQuote(
      "t=$0; n=$#; for e; do if [ -d \"$e\" ] && [ ! -L \"$e\" ] && [ ! -w \"$e\" ] && "
      "chmod u+w \"$e\" 2>/dev/null; then mv -- \"$e\" \"$t/\" && chmod u-w \"$t/${e##*/}\" || "
      "exit 1; else set -- \"$@\" \"$e\"; fi; done; shift $n; [ $# -eq 0 ] || mv -- \"$@\" "
      "\"$t/\"");
  // What was moved in goes again, whatever its directories' permissions (as `wipe` does).
  const std::string dropEntries = ShellQuote(
      "for e; do rm -rf -- \"$e\" 2>/dev/null || { find \"$e\" -type d ! -perm -u=rwx -exec "
      "chmod u+rwx {} \\; 2>/dev/null; rm -rf -- \"$e\"; }; done");
  std::string move, drop;
  for (const std::string& level : spared.Levels()) {
    const std::string from = atLevel("\"$1\"", level), to = atLevel("\"$2\"", level),
                      now = atLevel("\"$R\"", level), clauses = spared.FindClauses(level);
    move += fmt::format(
        "{{ [ ! -d {0} ] || [ -L {0} ] || {{ mkdir -p {1} && find {0}/ -mindepth 1 -maxdepth "
        "1{2} -exec sh -c \"$MV\" {1} {{}} +; }}; }} && ",
        from, to, clauses);
    drop += fmt::format(
        "{{ [ ! -d {0} ] || [ -L {0} ] || find {0}/ -mindepth 1 -maxdepth 1{1} -exec sh -c "
        "\"$RM\" sh {{}} +; }}; ",
        now, clauses);
  }
  return fmt::format(
      "D={d}; S={s}; O={o}; mkdir -p \"$D\" || exit 1; {guard}{wipe}"
      "if [ -e \"$O\" ] || [ -L \"$O\" ]; then wipe \"$O\" 2>/dev/null || mv \"$O\" \"$O.$$\" || "
      "exit 1; fi; mkdir \"$O\" || exit 1; MV={mv}; RM={rm}; "
      "move() {{ {move}true; }}; "
      "merge() {{ for n in{preserved}; do if [ -e \"$S/$n\" ]; then if [ -e \"$R/$n\" ]; then "
      "cp -a \"$S/$n/.\" \"$R/$n/\"; else mv \"$S/$n\" \"$R/\"; fi || return 1; fi; done; }}; "
      "back() {{ move \"$O\" \"$R\" && find \"$O\" -depth -type d -exec rmdir {{}} + 2>/dev/null; "
      "if [ -e \"$O\" ]; then printf {stranded} \"$O\" >&2; else printf {restored} >&2; fi; "
      "exit 1; }}; "
      "move \"$R\" \"$O\" || back; "
      "merge && move \"$S\" \"$R\" || {{ {drop}back; }}; "
      "rm -rf \"$S\"; exit 0",
      fmt::arg("d", ShellQuote(docroot)), fmt::arg("s", ShellQuote(staging)),
      fmt::arg("o", ShellQuote(aside)),
      fmt::arg("guard", resolveBelowLoginDir("\"$D\"", "docroot")), fmt::arg("wipe", defineWipe()),
      fmt::arg("mv", moveEntries), fmt::arg("rm", dropEntries), fmt::arg("move", move),
      fmt::arg("drop", drop), fmt::arg("preserved", preservedList()),
      fmt::arg("restored", restored), fmt::arg("stranded", stranded));
}

}  // namespace brenvik::deploy
