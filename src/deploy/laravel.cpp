#include "deploy/laravel.h"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rollback_failed_error.h"
#include "deploy/reporter.h"
#include "deploy/shell.h"

namespace brenvik::deploy {

namespace {

struct deployStep {
  std::string label;
  std::function<core::Status()> action;
  bool skip = false;
};

struct setupStep {
  std::string label;
  std::string cmd;
};

// The values every remote command is built from: quoted application directory, interpreter and
// branch, and the raw plain-text prefix and suffix.
struct remoteValues {
  std::string a, p, b, e, n;
};

std::string remoteEnv(bool quiet) { return quiet ? "TERM=dumb NO_COLOR=1 " : ""; }
std::string noANSI(bool quiet) { return quiet ? " --no-ansi" : ""; }

remoteValues valuesOf(const LaravelDeployer& d) {
  return {ShellQuote(d.AppDir), ShellQuote(d.PHPBin), ShellQuote(d.Branch),
          remoteEnv(d.QuietRemote), noANSI(d.QuietRemote)};
}

std::string composerInstallCmd(const remoteValues& v) {
  return fmt::format(
      "cd {} && {}composer install --optimize-autoloader --no-dev --no-interaction --no-scripts{}",
      v.a, v.e, v.n);
}

std::string artisanCmd(const remoteValues& v, std::string_view args) {
  return fmt::format("cd {} && {}{} artisan {}{}", v.a, v.e, v.p, args, v.n);
}

// A new key logs every user out and makes what the old one encrypted unreadable: a key already
// in .env, written plain or quoted, is kept.
std::string keyCmd(const remoteValues& v) {
  const std::string hasKey =
      ShellQuote("^[[:space:]]*APP_KEY[[:space:]]*=[[:space:]]*([^[:space:]#\"']|\"[^\"]|'[^'])");
  return fmt::format(
      "cd {} && {{ grep -Eq {} .env 2>/dev/null || {}{} artisan key:generate --force{}; }}", v.a,
      hasKey, v.e, v.p, v.n);
}

// What Setup runs after the clone: a project with its own Composer "setup" script is trusted to
// generate the key and migrate by itself.
std::vector<setupStep> setupPlan(const remoteValues& v, bool withSetupScript) {
  std::vector<setupStep> plan = {
      {"Installation des dépendances", composerInstallCmd(v)},
      {"Préparation du fichier .env",
       // Grouped, so that a failed cd fails the step instead of copying in the login directory.
       fmt::format("cd {} && {{ [ -f .env ] || cp .env.example .env; }}", v.a)},
  };
  if (withSetupScript) {
    plan.push_back(
        {"Configuration initiale (composer setup)",
         fmt::format("cd {} && {}composer run setup --no-interaction{}", v.a, v.e, v.n)});
  } else {
    plan.push_back({"Génération de la clé", keyCmd(v)});
    plan.push_back({"Migration de la base", artisanCmd(v, "migrate --force")});
  }
  plan.push_back({"Optimisation", artisanCmd(v, "optimize")});
  return plan;
}

core::Error stepFailed(const std::string& label, const core::Error& stepErr,
                       const core::Status& rollback) {
  if (!rollback) return core::RollbackFailedError{label, stepErr, rollback.error()}.ToError();
  return core::Wrap(stepErr, "{} : {}", label);
}

// The snapshot is a copy of what AppDir holds, through a link if it is one, into a path that
// must not exist: one left by an earlier failed restore may be the only copy of the old
// application. An AppDir that resolves to the login directory or above is refused, since the
// restore empties it.
std::string snapshotCmd(const remoteValues& v, const std::string& backup, const std::string& k) {
  const std::string leftover = ShellQuote(fmt::format(
      "setup refusé : {} existe déjà, laissé par un setup précédent qui n'a pas pu restaurer — "
      "c'est peut-être la seule copie de l'ancienne application : remettez-la à la place du "
      "dossier de l'application ou supprimez-la, puis relancez",
      backup));
  return fmt::format(
      "{{ [ ! -e {1} ] && [ ! -L {1} ]; }} || {{ printf '%s\\n' {2} >&2; exit 1; }}; {3}{0}cp -a "
      "{4}/. {1}",
      v.e, k, leftover, resolveBelowLoginDir(v.a, "dossier de l'application"), v.a);
}

}  // namespace

StepReporter& LaravelDeployer::reporter() const { return reporterOrPrint(Reporter); }

core::Status LaravelDeployer::uploadAssets(const std::string& assetsDir) const {
  if (Uploader == nullptr) return core::Fail(core::Error("uploader non configuré"));
  return Uploader->UploadDir(AssetsLocalDir, RemoteJoin({AppDir, assetsDir}));
}

core::Status LaravelDeployer::Deploy(bool runMigrations, const std::string& assetsDir) {
  const remoteValues v = valuesOf(*this);
  const auto remote = [this](std::string command) {
    return [this, command = std::move(command)] { return SSH.Run(command); };
  };
  const std::string up = artisanCmd(v, "up");

  const std::vector<deployStep> steps = {
      {"Maintenance ON", remote(artisanCmd(v, "down --retry=10"))},
      {"Mise à jour du code", remote(fmt::format("cd {} && {}git pull origin {}", v.a, v.e, v.b))},
      {"Upload des assets", [&] { return uploadAssets(assetsDir); }, AssetsLocalDir.empty()},
      {"Dépendances composer", remote(composerInstallCmd(v))},
      {"Migration", remote(artisanCmd(v, "migrate --force")), !runMigrations},
      {"Optimisation",
       remote(fmt::format("{0} && {1} artisan config:clear{2} && {1} artisan cache:clear{2} && "
                          "{1} artisan route:clear{2} && {1} artisan view:clear{2}",
                          artisanCmd(v, "optimize"), v.p, v.n))},
      {"Redémarrage workers", remote(artisanCmd(v, "queue:restart") + " 2>/dev/null || true")},
      {"Maintenance OFF", remote(up)},
  };

  for (const deployStep& step : steps) {
    if (step.skip) continue;
    reporter().Step(step.label);
    const core::Status done = step.action();
    if (done) continue;
    // Whatever failed, the site must not stay in maintenance mode.
    return core::Fail(stepFailed(step.label, done.error(), SSH.Run(up)));
  }
  return {};
}

bool LaravelDeployer::hasComposerSetupScript() const {
  const std::string probe = fmt::format(
      "cd {} && {} -r \"exit(isset(json_decode(file_get_contents('composer.json'),true)"
      "['scripts']['setup']) ? 0 : 1);\"",
      ShellQuote(AppDir), ShellQuote(PHPBin));
  return SSH.Run(probe).has_value();
}

core::Status LaravelDeployer::guardedStep(const std::string& label, const std::string& command,
                                          const std::string& restore) const {
  reporter().Step(label);
  const core::Status done = SSH.Run(command);
  if (done) return {};
  const core::Status restored = SSH.Run(restore);
  if (!restored) {
    const std::string backup = remoteSibling(AppDir, ".bv-setup-backup");
    return core::Fail(stepFailed(
        label, done.error(),
        core::Fail(core::Wrap(restored.error(),
                              "restauration impossible, l'application d'avant le setup reste "
                              "dans {} : {}",
                              backup))));
  }
  return core::Fail(core::Wrap(
      done.error(), "{} : {} (le compte a été restauré à son état d'avant déploiement)", label));
}

core::Status LaravelDeployer::Setup(const std::string& repoURL) {
  const remoteValues v = valuesOf(*this);
  const std::string r = ShellQuote(repoURL);
  const std::string backup = remoteSibling(AppDir, ".bv-setup-backup");
  const std::string k = ShellQuote(backup);
  const std::string t = ShellQuote(remoteSibling(AppDir, ".bv-deploy-tmp"));

  reporter().Step("Sauvegarde de l'état initial");
  if (auto saved = SSH.Run(snapshotCmd(v, backup, k)); !saved) {
    return core::Fail(core::Wrap(saved.error(), "sauvegarde de l'état initial : {}"));
  }

  // The content goes back where it was taken from, a link to it staying a link; without the
  // snapshot, what the directory holds is all there is, and stays.
  const std::string restore = fmt::format(
      "R=$(CDPATH= cd -- {1} && pwd -P) || R={1}; [ -d {2} ] && {0}rm -rf \"$R\" && mv {2} \"$R\"",
      v.e, v.a, k);
  const std::string clone = fmt::format(
      "{0}rm -rf {1} && git clone {2} {1} --branch {3} --single-branch && cp -a {1}/. {4}/ && "
      "rm -rf {1}",
      v.e, t, r, v.b, v.a);
  if (auto cloned = guardedStep("Clone du dépôt", clone, restore); !cloned) return cloned;

  // Only now has the clone put composer.json in place.
  for (const setupStep& step : setupPlan(v, hasComposerSetupScript())) {
    if (auto done = guardedStep(step.label, step.cmd, restore); !done) return done;
  }

  if (auto cleaned = SSH.Run(fmt::format("{}rm -rf {}", v.e, k)); !cleaned) {
    reporter().Step(
        fmt::format("Avertissement : échec du nettoyage de la sauvegarde temporaire ({})",
                    cleaned.error().Message()));
  }
  return {};
}

}  // namespace brenvik::deploy
