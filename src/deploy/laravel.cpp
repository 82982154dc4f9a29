#include "deploy/laravel.h"

#include <fmt/format.h>

#include <functional>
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

core::Error stepFailed(const std::string& label, const core::Error& stepErr,
                       const core::Status& rollback) {
  if (!rollback) return core::RollbackFailedError{label, stepErr, rollback.error()}.ToError();
  return core::Wrap(stepErr, "{} : {}", label);
}

}  // namespace

StepReporter& LaravelDeployer::reporter() const {
  static printReporter fallback;
  return Reporter != nullptr ? *Reporter : fallback;
}

std::string LaravelDeployer::remoteEnv() const {
  return QuietRemote ? "TERM=dumb NO_COLOR=1 " : "";
}

std::string LaravelDeployer::noANSI() const { return QuietRemote ? " --no-ansi" : ""; }

core::Status LaravelDeployer::uploadAssets(const std::string& assetsDir) const {
  if (Uploader == nullptr) return core::Fail(core::Error("uploader non configuré"));
  return Uploader->UploadDir(AssetsLocalDir, RemoteJoin({AppDir, assetsDir}));
}

core::Status LaravelDeployer::Deploy(bool runMigrations, const std::string& assetsDir) {
  const std::string a = ShellQuote(AppDir), p = ShellQuote(PHPBin), b = ShellQuote(Branch);
  const std::string e = remoteEnv(), n = noANSI();
  const auto remote = [this](std::string command) {
    return [this, command = std::move(command)] { return SSH.Run(command); };
  };
  const std::string up = fmt::format("cd {} && {}{} artisan up{}", a, e, p, n);

  const std::vector<deployStep> steps = {
      {"Maintenance ON",
       remote(fmt::format("cd {} && {}{} artisan down --retry=10{}", a, e, p, n))},
      {"Mise à jour du code", remote(fmt::format("cd {} && {}git pull origin {}", a, e, b))},
      {"Upload des assets", [&] { return uploadAssets(assetsDir); }, AssetsLocalDir.empty()},
      {"Dépendances composer",
       remote(fmt::format("cd {} && {}composer install --optimize-autoloader --no-dev "
                          "--no-interaction --no-scripts{}",
                          a, e, n))},
      {"Migration", remote(fmt::format("cd {} && {}{} artisan migrate --force{}", a, e, p, n)),
       !runMigrations},
      {"Optimisation",
       remote(fmt::format("cd {0} && {1}{2} artisan optimize{3} && {2} artisan config:clear{3} && "
                          "{2} artisan cache:clear{3} && {2} artisan route:clear{3} && "
                          "{2} artisan view:clear{3}",
                          a, e, p, n))},
      {"Redémarrage workers",
       remote(
           fmt::format("cd {} && {}{} artisan queue:restart{} 2>/dev/null || true", a, e, p, n))},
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

core::Status LaravelDeployer::Setup(const std::string& repoURL) {
  const std::string a = ShellQuote(AppDir), b = ShellQuote(Branch), r = ShellQuote(repoURL),
                    p = ShellQuote(PHPBin);
  const std::string k = ShellQuote(remoteSibling(AppDir, ".bv-setup-backup"));
  const std::string t = ShellQuote(remoteSibling(AppDir, ".bv-deploy-tmp"));
  const std::string e = remoteEnv(), n = noANSI();

  reporter().Step("Sauvegarde de l'état initial");
  if (auto saved = SSH.Run(fmt::format("{}rm -rf {} && cp -a {} {}", e, k, a, k)); !saved) {
    return core::Fail(core::Wrap(saved.error(), "sauvegarde de l'état initial : {}"));
  }

  const std::string restore = fmt::format("{}rm -rf {} && mv {} {}", e, a, k, a);
  const auto guarded = [&](const setupStep& step) -> core::Status {
    reporter().Step(step.label);
    const core::Status done = SSH.Run(step.cmd);
    if (done) return {};
    const core::Status restored = SSH.Run(restore);
    if (!restored) return core::Fail(stepFailed(step.label, done.error(), restored));
    return core::Fail(core::Wrap(
        done.error(), "{} : {} (le compte a été restauré à son état d'avant déploiement)",
        step.label));
  };

  const setupStep clone = {
      "Clone du dépôt",
      fmt::format("{0}rm -rf {1} && git clone {2} {1} --branch {3} --single-branch && "
                  "cp -a {1}/. {4}/ && rm -rf {1}",
                  e, t, r, b, a)};
  if (auto cloned = guarded(clone); !cloned) return cloned;

  // Only the clone has put composer.json in place, so the plan is decided now.
  std::vector<setupStep> plan = {
      {"Installation des dépendances",
       fmt::format("cd {} && {}composer install --optimize-autoloader --no-dev --no-interaction "
                   "--no-scripts{}",
                   a, e, n)},
      {"Préparation du fichier .env",
       fmt::format("cd {} && [ -f .env ] || cp .env.example .env", a)},
  };
  if (hasComposerSetupScript()) {
    plan.push_back({"Configuration initiale (composer setup)",
                    fmt::format("cd {} && {}composer run setup --no-interaction{}", a, e, n)});
  } else {
    plan.push_back({"Génération de la clé",
                    fmt::format("cd {} && {}{} artisan key:generate --force{}", a, e, p, n)});
    plan.push_back({"Migration de la base",
                    fmt::format("cd {} && {}{} artisan migrate --force{}", a, e, p, n)});
  }
  plan.push_back({"Optimisation", fmt::format("cd {} && {}{} artisan optimize{}", a, e, p, n)});

  for (const setupStep& step : plan) {
    if (auto done = guarded(step); !done) return done;
  }

  if (auto cleaned = SSH.Run(fmt::format("{}rm -rf {}", e, k)); !cleaned) {
    reporter().Step(
        fmt::format("Avertissement : échec du nettoyage de la sauvegarde temporaire ({})",
                    cleaned.error().Message()));
  }
  return {};
}

}  // namespace brenvik::deploy
