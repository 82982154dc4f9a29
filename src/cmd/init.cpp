/*
 * Runs the interactive setup that binds the project in the working directory to a hosting service
 * and domain, and records one environment for it in the project file. runInit refuses when there
 * is no person at a terminal. Otherwise it builds one API client from the logged-in settings, and
 * every later step shares it. It chooses the service and domain, detects the build type, aligns
 * the document root, asks the environment questions, provisions keys and merges the result into
 * the project file. Any failure stops the chain except docroot alignment, which only warns; the
 * file is saved last, so an earlier failure leaves it unchanged.
 */
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "api/client.h"
#include "cmd/context.h"
#include "cmd/keys.h"
#include "cmd/run.h"
#include "config/global.h"
#include "config/project.h"
#include "core/text.h"
#include "deploy/detect.h"
#include "deploy/laravel.h"
#include "term/fields.h"
#include "term/form.h"
#include "tui/interactive.h"
#include "ui/confirm.h"
#include "ui/output.h"

namespace brenvik::cmd {

namespace {

// The value of the domain option that creates a subdomain; never stored.
constexpr const char* kCreateNew = "__CREATE_NEW__";

// Starting value of both EnvAnswers::php and the PHP selector; builds that are not Laravel never
// see the question, so they keep this value.
constexpr const char* kDefaultPHP = "8.4";

// The hosting service and the domain the project is bound to.
struct Target {
  std::string serviceUUID;
  // The chosen existing domain or, for a new subdomain, the domain the API reports back rather
  // than the name typed.
  std::string domain;
  std::string mainDomain;  // of the service, empty when it has none
};

// What the environment questions gathered, their starting values where a question was not
// asked.
struct EnvAnswers {
  std::string name;
  std::string branch;
  // Asked only for Laravel, like runMigrations; other builds keep these defaults, and
  // newEnvironment still writes them.
  std::string php = kDefaultPHP;
  bool runMigrations = true;
  // askEnvironment overwrites this with whether package.json exists, and askBuild asks it only in
  // that case.
  bool assets = false;
  // Empty for Laravel; "dist" without a question for a React project whose build is off.
  std::string outputDir;
};

// The working directory, empty when it cannot be determined.
std::string cwd() {
  // The error_code overload reports failure without throwing, so a failure gives an empty string
  // instead of an exception.
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error ? "" : path.string();
}

std::string projectName() { return std::filesystem::path(cwd()).filename().string(); }

// A form that does not complete is passed on as an error, so the caller stops instead of silently
// taking `start`.
core::Result<bool> askYesNo(std::string title, bool start) {
  term::ConfirmField field(std::move(title));
  field.SetValue(start);
  if (auto answered = term::RunForm({&field}); !answered) return core::Fail(answered.error());
  return field.Value();
}

// Returns the value of the chosen option, not its label: the UUID in chooseService, and the domain
// or kCreateNew in chooseTarget.
core::Result<std::string> askChoice(std::string title, std::vector<term::Option> options) {
  term::SelectField field(std::move(title), std::move(options));
  if (auto answered = term::RunForm({&field}); !answered) return core::Fail(answered.error());
  return field.Value();
}

// A text question filled with `value`, so that Enter accepts it.
core::Result<std::string> askText(std::string title, std::string description,
                                  std::string_view value) {
  term::InputField field(std::move(title));
  field.SetDescription(std::move(description)).SetValue(value);
  if (auto answered = term::RunForm({&field}); !answered) return core::Fail(answered.error());
  return field.Value();
}

// The UUID of the service that hosts the project.
core::Result<std::string> chooseService(const api::Client& client) {
  ui::Step("Récupération de vos services Brenvik...");
  auto services = client.ListServices();
  if (!services) {
    return core::Fail(core::Wrap(services.error(), "impossible de lister vos services : {}"));
  }
  // An empty list is an error because nothing could host the project; a single service is taken
  // without a question.
  if (services->empty())
    return core::Fail(core::Error("aucun service actif trouvé sur votre compte"));
  if (services->size() == 1) {
    ui::Info(fmt::format("Service détecté : {}", services->front().Domain));
    return services->front().UUID;
  }
  std::vector<term::Option> options;
  for (const api::Service& service : *services) {
    // The label shows plan, domain and type, while the value is the UUID, so two services showing
    // the same domain stay distinct.
    options.push_back(
        {core::Printable(fmt::format("{} — {} ({})", service.Plan, service.Domain, service.Type)),
         service.UUID});
  }
  return askChoice("Quel service héberge cette application ?", std::move(options));
}

// First domain whose type is "main"; with several the first wins, and with none the result is
// empty.
std::string mainDomainOf(const std::vector<api::Domain>& domains) {
  for (const api::Domain& domain : domains) {
    if (domain.Type == "main") return domain.Domain;
  }
  return "";
}

core::Result<std::string> createSubdomain(const api::Client& client, const Target& target) {
  term::InputField field("Nom du sous-domaine (ex: api, staging, app)");
  field.SetPlaceholder("app");
  if (auto answered = term::RunForm({&field}); !answered) return core::Fail(answered.error());
  const std::string name = field.Value();
  ui::Step(fmt::format("Création du sous-domaine {}...", name));
  // The service's main domain goes with the request and is empty when the service has none. On
  // success the domain the API reports is returned, while the message's docroot path uses the
  // typed name.
  auto created = client.CreateDomain(target.serviceUUID, name, target.mainDomain);
  if (!created) return core::Fail(core::Wrap(created.error(), "création du sous-domaine : {}"));
  ui::Success(
      fmt::format("Sous-domaine créé : {} (docroot apps/{}/public)", created->Domain, name));
  return created->Domain;
}

core::Result<Target> chooseTarget(const api::Client& client) {
  auto service = chooseService(client);
  if (!service) return core::Fail(service.error());
  Target target{*service, "", ""};

  ui::Step("Récupération des domaines et sous-domaines...");
  auto domains = client.ListDomains(target.serviceUUID);
  if (!domains) {
    return core::Fail(core::Wrap(domains.error(), "impossible de lister les domaines : {}"));
  }
  std::vector<term::Option> options;
  for (const api::Domain& domain : *domains) {
    options.push_back(
        {core::Printable(fmt::format("{} ({})", domain.Domain, domain.Type)), domain.Domain});
  }
  options.push_back({"+ Créer un nouveau sous-domaine...", kCreateNew});
  auto chosen = askChoice("Quel domaine/sous-domaine pour cette application ?", std::move(options));
  if (!chosen) return core::Fail(chosen.error());
  // Computed from the full list whatever was chosen, because createSubdomain and alignDocRoot both
  // need it.
  target.mainDomain = mainDomainOf(*domains);
  target.domain = *chosen;
  // The sentinel is replaced by the created domain here, so kCreateNew never reaches the saved
  // environment.
  if (target.domain == kCreateNew) {
    auto created = createSubdomain(client, target);
    if (!created) return core::Fail(created.error());
    target.domain = *created;
  }
  return target;
}

// A Laravel application serves its "public" directory: the provider moves the document root of
// any domain but the main one to its standard layout. A failure only warns.
void alignDocRoot(const api::Client& client, const Target& target, const std::string& buildType) {
  // Example: a Laravel build on "api.example.com" whose main domain is "example.com" gets aligned.
  // The main domain itself, an empty domain, or a React or static build returns at once.
  if (target.domain.empty() || target.domain == target.mainDomain ||
      buildType != deploy::kBuildLaravel) {
    return;
  }
  ui::Step("Alignement du document root cPanel (apps/.../public)...");
  if (auto aligned = client.SetupDocRoot(target.serviceUUID, target.domain, ""); !aligned) {
    ui::Warn(
        fmt::format("Impossible d'aligner le docroot : {} — corrigez-le dans cPanel → Domaines",
                    aligned.error()));
    return;
  }
  ui::Success("Document root : apps/<sous-domaine>/public");
}

// The name, the branch and, for Laravel, the PHP version: one form.
core::Status askNameAndBranch(EnvAnswers& answers, const std::string& buildType) {
  term::InputField name("Nom de l'environnement");
  name.SetValue("production").SetPlaceholder("production");
  term::InputField branch("Branche git à déployer");
  branch.SetValue("main");
  term::SelectField php("Version PHP",
                        {{"PHP 8.4 (recommandée)", "8.4"}, {"PHP 8.3", "8.3"}, {"PHP 8.2", "8.2"}});
  php.SetValue(kDefaultPHP);
  // The PHP field is built every time but joins the form only for Laravel, so other builds keep
  // answers.php at its default.
  std::vector<term::Field*> fields = {&name, &branch};
  if (buildType == deploy::kBuildLaravel) fields.push_back(&php);
  if (auto answered = term::RunForm(fields); !answered) return answered;
  answers.name = name.Value();
  answers.branch = branch.Value();
  if (buildType == deploy::kBuildLaravel) answers.php = php.Value();
  return {};
}

// The directory a React build produces (asked only when the build is on) or a static site
// uploads; none for Laravel, whose build output is fixed.
core::Result<std::string> askOutputDir(const std::string& buildType, bool assets) {
  // React with the build off returns "dist" without a question; with the build on, the question
  // starts at "dist". Static starts at ".", the project root. Anything else, Laravel included,
  // gets an empty string.
  if (buildType == deploy::kBuildReact) {
    if (!assets) return std::string("dist");
    return askText(
        "Dossier de build à déployer",
        "Généré par la commande de build (ex: dist pour Vite, build pour Create React App)",
        "dist");
  }
  if (buildType == deploy::kBuildStatic) {
    return askText("Dossier à déployer",
                   "Contenu uploadé tel quel dans le docroot — racine du projet par défaut", ".");
  }
  return std::string();
}

core::Status askBuild(EnvAnswers& answers, const std::string& buildType, bool hasPackageJSON) {
  // Both questions start at yes. The assets answer must be known before askOutputDir, which asks
  // for a React directory only when the build is on.
  if (buildType == deploy::kBuildLaravel) {
    auto migrations = askYesNo("Lancer les migrations à chaque déploiement ?", true);
    if (!migrations) return core::Fail(migrations.error());
    answers.runMigrations = *migrations;
  }
  if (hasPackageJSON) {
    auto assets = askYesNo("package.json détecté — builder les assets (npm run build) ?", true);
    if (!assets) return core::Fail(assets.error());
    answers.assets = *assets;
  }
  auto directory = askOutputDir(buildType, answers.assets);
  if (!directory) return core::Fail(directory.error());
  answers.outputDir = *directory;
  return {};
}

core::Result<EnvAnswers> askEnvironment(const std::string& buildType, bool hasPackageJSON) {
  EnvAnswers answers;
  answers.assets = hasPackageJSON;
  if (auto asked = askNameAndBranch(answers, buildType); !asked) return core::Fail(asked.error());
  if (auto asked = askBuild(answers, buildType, hasPackageJSON); !asked) {
    return core::Fail(asked.error());
  }
  return answers;
}

config::EnvConfig newEnvironment(const Target& target, const EnvAnswers& answers,
                                 const std::string& buildType) {
  config::EnvConfig env;
  env.ServiceUUID = target.serviceUUID;
  env.Domain = target.domain;
  env.Branch = answers.branch;
  env.Build.Type = buildType;
  env.Build.PHP = answers.php;
  env.Build.RunMigrations = answers.runMigrations;
  env.Build.Assets.Enabled = answers.assets;
  // Laravel with assets gets the fixed command and deploy::kDefaultAssetsDir, and without assets
  // neither. React always gets its chosen directory but a command only when the build is on;
  // static gets only its directory.
  if (buildType == deploy::kBuildLaravel && answers.assets) {
    env.Build.Assets.Command = "npm run build";
    env.Build.Assets.OutputDir = deploy::kDefaultAssetsDir;
  } else if (buildType == deploy::kBuildReact) {
    if (answers.assets) env.Build.Assets.Command = "npm run build";
    env.Build.Assets.OutputDir = answers.outputDir;
  } else if (buildType == deploy::kBuildStatic) {
    env.Build.Assets.OutputDir = answers.outputDir;
  }
  return env;
}

// The project file to add the environment to: the existing one, once the user has agreed to
// replace an environment of the same name, or a new one.
core::Result<config::ProjectConfig> projectToUpdate(const std::string& envName,
                                                    const std::string& domain) {
  // Without a project file, a new one named after the directory starts with no environments.
  if (!config::ProjectExists()) return config::ProjectConfig{projectName(), {}};
  auto project = config::LoadProject();
  if (!project) {
    return core::Fail(
        core::Wrap(project.error(), "lecture de {} existant : {}", config::kProjectFile));
  }
  // An environment with another name is kept as is; the same name needs confirmation, which shows
  // its current domain and the new one.
  const auto existing = project->Environments.find(envName);
  if (existing == project->Environments.end()) return project;
  auto replace = ui::Confirm(fmt::format(
      "L'environnement '{}' existe déjà dans {} (domaine actuel : {}) — le remplacer par "
      "{} ?",
      envName, config::kProjectFile, existing->second.Domain, domain));
  if (!replace) return core::Fail(replace.error());
  // Refusal is returned as an error, so runInit stops before saving and the file keeps the old
  // environment.
  if (!*replace) {
    return core::Fail(core::Errorf("annulé — l'environnement '{}' n'a pas été modifié", envName));
  }
  return project;
}

void printNextSteps(const std::string& domain, const EnvAnswers& answers) {
  printLine();
  ui::Success(".brenvik.yml créé");
  ui::Info(fmt::format("Projet : {} → {} ({})", projectName(), domain, answers.name));
  ui::Warn(
      "Ce fichier est destiné à être commité dans votre dépôt git — n'y ajoutez aucun secret "
      "(token, mot de passe).");
  printLine();
  ui::Bold("Prochaines étapes :");
  printLine("  1. Commitez votre projet et poussez sur " + answers.branch);
  printLine("  2. brenvik deploy setup   ← premier déploiement (git clone)");
  printLine("  3. brenvik deploy          ← déploiements suivants");
}

// Why the wizard cannot run, in the user's terms.
core::Error refusal(tui::Obstacle obstacle) {
  // Default reason, used for any obstacle other than the two checked below.
  std::string why = "lancez-le dans un terminal";
  if (obstacle == tui::Obstacle::plainFlag) {
    why = "--plain interdit les questions — relancez-le sans --plain";
  } else if (obstacle == tui::Obstacle::ciVariable) {
    why = "la variable d'environnement CI est définie — relancez-le sans CI";
  }
  return core::Error("brenvik init est interactif : " + why);
}

}  // namespace

core::Status runInit(cli::Command& cmd, const Args&) {
  // Every step asks something: without a person at a terminal the wizard could only hang.
  const tui::Obstacle obstacle =
      tui::InteractiveObstacle(cmd.Flags().GetBool("plain").value_or(false));
  // Checked before loading settings or calling the API, so a non-interactive run fails at once
  // with its reason.
  if (obstacle != tui::Obstacle::none) return core::Fail(refusal(obstacle));
  auto global = loggedInSettings();
  if (!global) return core::Fail(global.error());
  const api::Client client = api::New(global->APIURL, global->Token);

  auto target = chooseTarget(client);
  if (!target) return core::Fail(target.error());
  const std::string buildType = deploy::Detect();
  alignDocRoot(client, *target, buildType);

  auto answers = askEnvironment(buildType, deploy::HasAssets());
  if (!answers) return core::Fail(answers.error());
  // Keys are provisioned before the project file is read, so a later refusal to replace an
  // environment still leaves them registered.
  if (auto keys = provisionKeys(client, *global, target->serviceUUID, buildType); !keys) {
    return keys;
  }

  auto project = projectToUpdate(answers->name, target->domain);
  if (!project) return core::Fail(project.error());
  project->SetEnvironment(answers->name, newEnvironment(*target, *answers, buildType));
  if (auto saved = config::SaveProject(*project); !saved) {
    return core::Fail(core::Wrap(saved.error(), "sauvegarde .brenvik.yml : {}"));
  }
  printNextSteps(target->domain, *answers);
  return {};
}

}  // namespace brenvik::cmd
