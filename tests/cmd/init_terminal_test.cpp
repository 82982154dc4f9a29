// The init wizard in a real terminal, against the sandbox API: tmux runs a shell in a project
// directory, the test answers each prompt with keys once it shows, then reads the screen, the
// requests the API received, the project file and the key files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "shell_terminal.h"
#include "ssh/keys.h"
#include "support/api_sandbox.h"

namespace brenvik {
namespace {

using core::JSON;
using testing::ApiSandbox;
using testing::ReadFile;
using testing::SandboxRequest;
using testing::ShellTerminal;
using testing::TmuxSession;
using testing::UserHome;
using testing::WriteFile;

const std::string kService = "5b3d2c1e-8f4a-4e6b-9c7d-2a1b0e9f8d7c";

// Each prompt text is matched as a substring of the tmux screen by WaitFor, so it must equal what
// the wizard draws, accents and punctuation included; a mismatch shows up in runInit as a "no
// prompt" failure with the screen attached.
const std::string kServicePrompt = "Quel service héberge cette application ?";
const std::string kDomainPrompt = "Quel domaine/sous-domaine pour cette application ?";
const std::string kEnvPrompt = "Nom de l'environnement";
const std::string kMigrationsPrompt = "Lancer les migrations à chaque déploiement ?";
const std::string kAssetsPrompt = "package.json détecté — builder les assets (npm run build) ?";
const std::string kDeployKeyPrompt = "Clé ajoutée comme Deploy Key sur GitHub ?";

// A prompt to wait for and the tmux keys that answer it (words that are not key names are
// typed as they are).
struct Answer {
  std::string prompt;
  // All keys go out in one Press call once the prompt is seen, in order, so one prompt can fill
  // several fields of a form; kEnvPrompt takes one Enter per field for the name and the branch,
  // plus one for the PHP select when it follows.
  std::vector<std::string> keys;
};

// The tail the wizard prints after writing the project file; {domain}, {env} and {branch} are
// placeholders that closing fills in.
const std::string kClosing =
    "\n"
    "✔ .brenvik.yml créé\n"
    "ℹ Projet : boutique → {domain} ({env})\n"
    "⚠ Ce fichier est destiné à être commité dans votre dépôt git — n'y ajoutez aucun secret "
    "(token, mot de passe).\n"
    "\n"
    "Prochaines étapes :\n"
    "  1. Commitez votre projet et poussez sur {branch}\n"
    "  2. brenvik deploy setup   ← premier déploiement (git clone)\n"
    "  3. brenvik deploy          ← déploiements suivants\n";

// Replaces the first occurrence of each placeholder; 8, 5 and 8 are the lengths of "{domain}",
// "{env}" and "{branch}". If a placeholder were missing, find would return npos and replace would
// throw std::out_of_range. Example: closing("boutique-zoe.fr", "production", "main") yields "ℹ
// Projet : boutique → boutique-zoe.fr (production)" and "poussez sur main".
std::string closing(const std::string& domain, const std::string& env, const std::string& branch) {
  std::string text = kClosing;
  text.replace(text.find("{domain}"), 8, domain);
  text.replace(text.find("{env}"), 5, env);
  text.replace(text.find("{branch}"), 8, branch);
  return text;
}

// An environment as the wizard writes it, indented under "environments:".
std::string envEntry(const std::string& name, const std::string& domain, const std::string& build,
                     const std::string& branch = "main") {
  // The name is indented by 4 spaces and the fields by 8. The caller passes `build` already
  // indented by 12 spaces. For example, envEntry("staging", "api.boutique-zoe.fr", build,
  // "develop") starts "    staging:\n        service_uuid: " followed by kService.
  return "    " + name + ":\n        service_uuid: " + kService + "\n        domain: " + domain +
         "\n        branch: " + branch + "\n        build:\n" + build;
}

// A project file that already has a production environment on another service, with a hook. The
// tests check three things with it: the wizard keeps the name "mon-projet", it appends a new
// environment after the existing text, and it leaves the file unchanged byte for byte when the
// replacement is declined.
const std::string kOtherEnvironments =
    "project: mon-projet\n"
    "environments:\n"
    "    production:\n"
    "        service_uuid: ancien-service\n"
    "        domain: ancien.fr\n"
    "        branch: main\n"
    "        build:\n"
    "            type: laravel\n"
    "        hooks:\n"
    "            pre_deploy:\n"
    "                - npm ci\n";

// Strips the trailing line feeds so the name can rebuild the expected key name
// "brenvik-cli@<host>" in expectKeyRegistered.
std::string hostName() {
  std::string name = ReadFile("/proc/sys/kernel/hostname");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test gets a fresh user home, an API sandbox and a shell running in tmux inside the project
// directory. seen_ collects the screen as it looked at each answered prompt, so tests can check
// both what was offered and what never appeared.
class InitWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp marks the test as skipped, and its body does not run.
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    // The directory must exist before the shell is started inside it.
    std::filesystem::create_directories(project());
    // No key path: the wizard uses the configuration directory's id_ed25519.
    user_.writeSettings(UserHome::Settings(ApiSandbox::kToken, sandbox_.BaseURL(), ""));
    // 160 columns by 60 rows keeps long prompts and option lists on single rows for the substring
    // checks. The 80-column test replaces this terminal with its own.
    shell_ = std::make_unique<ShellTerminal>(user_, project(), 160, 60);
    // A failed ASSERT in SetUp keeps the test body from running when the shell never became ready.
    ASSERT_TRUE(shell_->Ready());
  }

  std::filesystem::path project() const { return user_.home() / "boutique"; }
  std::filesystem::path projectFile() const { return project() / ".brenvik.yml"; }
  std::filesystem::path keyPath() const { return user_.configDir() / "id_ed25519"; }
  std::string publicKeyPath() const { return keyPath().string() + ".pub"; }
  const TmuxSession& tmux() const { return shell_->tmux(); }

  // The files that make the project detected as `kind`.
  void makeProject(const std::string& kind) const {
    // "laravel" and "laravel+assets" get composer.json and artisan. "laravel+assets" and "react"
    // get package.json. Every kind gets index.html, so "static" gets only that file.
    if (kind == "laravel" || kind == "laravel+assets") {
      WriteFile(project() / "composer.json", "{}\n");
      WriteFile(project() / "artisan", "<?php\n");
    }
    if (kind == "laravel+assets" || kind == "react") WriteFile(project() / "package.json", "{}\n");
    WriteFile(project() / "index.html", "<h1>Boutique</h1>\n");
  }

  void setOrigin(const std::string& url) const {
    testing::RunOptions here;
    here.workDir = project().string();
    // A failed ASSERT here returns only from this helper, but the failure is still recorded on the
    // test.
    ASSERT_EQ(testing::RunProgram("/usr/bin/git", {"init", "-q"}, here).status, 0);
    ASSERT_EQ(testing::RunProgram("/usr/bin/git", {"remote", "add", "origin", url}, here).status,
              0);
  }

  // With a single service left, the wizard picks it without asking: the service prompt is absent
  // and "Service détecté" is printed.
  void keepOnlyTheFirstService() {
    const JSON services = sandbox_.State()["services"];
    sandbox_.PatchState({{"services", JSON::array({services[0]})}});
  }

  // Sets the sync outcome the sandbox reports after key registration. "partial" and "failed" lead
  // to the two different warnings checked in the tests below.
  void syncStatus(const std::string& status, const std::vector<std::string>& errors) {
    sandbox_.PatchState({{"ssh_key_sync", {{"status", status}, {"sync_errors", errors}}}});
  }

  // Runs `brenvik init` (after `before`, a shell command, when given), answers the prompts in
  // turn, and returns its exit status. The screen at each prompt is kept in `seen_`.
  int runInit(const std::vector<Answer>& answers, const std::string& before = "") {
    // `before` is joined with ";" on the same command line, so init runs even if `before` fails.
    shell_->Run(before.empty() ? "brenvik init" : before + "; brenvik init");
    for (const Answer& answer : answers) {
      // If a prompt never shows, the failure is recorded with the screen, the remaining answers
      // are skipped, and the exit status is still read.
      if (!tmux().WaitFor(answer.prompt)) {
        ADD_FAILURE() << "no prompt " << answer.prompt << " in:\n" << tmux().Screen();
        break;
      }
      // The screen is captured before the keys are pressed, so seen_ holds each prompt as first
      // drawn, with the first option highlighted and the yes/no default shown.
      seen_ += tmux().Screen();
      tmux().Press(answer.keys);
    }
    return shell_->Status();
  }

  // Filters the sandbox's log for one path by method and keeps the log's order. Each element is
  // moved out of the vector that RequestsFor returned.
  std::vector<SandboxRequest> requests(const std::string& method, const std::string& path) const {
    std::vector<SandboxRequest> matching;
    for (auto& request : sandbox_.RequestsFor(path)) {
      if (request.method == method) matching.push_back(std::move(request));
    }
    return matching;
  }
  std::vector<SandboxRequest> docrootRequests() const {
    // Requests to align a domain's cPanel document root; the tests expect exactly one when a
    // non-main domain is chosen or created for a Laravel project.
    return requests("POST", "/cli/services/" + kService + "/domains/setup-docroot");
  }
  std::size_t deployKeyRequests() const {
    // Counts GET requests for the service's git deploy key; only Laravel projects with a GitHub
    // origin make one in these tests.
    return requests("GET", "/cli/services/" + kService + "/git-deploy-key").size();
  }
  std::string deployKey() const {
    // The deploy key the sandbox holds for kService, which the wizard is expected to print
    // verbatim.
    return sandbox_.State()["git_deploy_keys"][kService].get<std::string>();
  }

  // The one key registration, its body checked against the public key file.
  void expectKeyRegistered() const {
    // Key registration is expected exactly once per run, whether the key was just generated or
    // already existed.
    const auto registrations = requests("POST", "/cli/ssh-keys");
    ASSERT_EQ(registrations.size(), 1u);
    const JSON body = JSON::parse(registrations[0].body);
    EXPECT_EQ(body["name"], "brenvik-cli@" + hostName());
    std::string publicKey = ReadFile(publicKeyPath());
    // The file ends with one line feed, and the registered key does not include it.
    publicKey.pop_back();  // the line feed
    EXPECT_EQ(body["public_key"], publicKey);
  }

  // Members are built in declaration order and destroyed in reverse, so the shell and its tmux
  // session go away before the sandbox and the home they use.
  UserHome user_;
  ApiSandbox sandbox_;
  std::unique_ptr<ShellTerminal> shell_;
  std::string seen_;
};

TEST_F(InitWizardTest, LaravelOnTheMainDomainOfOneOfSeveralServices) {
  makeProject("laravel+assets");
  setOrigin("https://gitlab.com/acme/shop.git");
  // With several services, the service prompt appears, and Enter takes the first one. Each other
  // Enter accepts the highlighted option or the prefilled value. "Down" on the PHP select moves
  // from 8.4 to 8.3, "n" declines migrations, and Enter accepts the assets default of yes.
  const int status = runInit({
      {kServicePrompt, {"Enter"}},
      {kDomainPrompt, {"Enter"}},
      {kEnvPrompt, {"Enter", "Enter"}},
      {"PHP 8.3", {"Down", "Enter"}},  // the options show once the select has the focus
      {kMigrationsPrompt, {"n"}},
      {kAssetsPrompt, {"Enter"}},
  });
  ASSERT_EQ(status, 0) << tmux().Screen();

  // The options as the API lists them, the first one highlighted; one form for the name, the
  // branch and the PHP version, each filled with its starting value; yes/no prompts on yes.
  for (const std::string option :
       {"> Hébergement Pro — boutique-zoe.fr (cpanel)",
        "  Hébergement Starter — atelier-zoe.com (cpanel)", "> boutique-zoe.fr (main)",
        "  api.boutique-zoe.fr (subdomain)", "  + Créer un nouveau sous-domaine...", "> production",
        "Branche git à déployer", "> main", "Version PHP", "> PHP 8.4 (recommandée)", "  PHP 8.3",
        "  PHP 8.2", "[ Yes ]    No"}) {
    EXPECT_TRUE(contains(seen_, option)) << option << "\n" << seen_;
  }
  // No key file exists yet, so the wizard generates the key pair before registering it, and the
  // output comes in that order.
  EXPECT_EQ(shell_->Output(),
            "  → Récupération de vos services Brenvik...\n"
            "  → Récupération des domaines et sous-domaines...\n"
            "  → Génération d'une paire de clés SSH Ed25519...\n"
            "✔ Clé SSH créée : " +
                keyPath().string() +
                "\n"
                "  → Enregistrement de la clé SSH sur Brenvik...\n"
                "✔ Clé SSH enregistrée sur le serveur\n" +
                closing("boutique-zoe.fr", "production", "main"));

  // PHP is written quoted, as "8.3". There is no run_migrations line because migrations were
  // declined. The assets block appears because package.json exists and the question was answered
  // yes.
  EXPECT_EQ(ReadFile(projectFile()),
            "project: boutique\n"
            "environments:\n" +
                envEntry("production", "boutique-zoe.fr",
                         "            type: laravel\n"
                         "            php: \"8.3\"\n"
                         "            assets:\n"
                         "                enabled: true\n"
                         "                command: npm run build\n"
                         "                output_dir: public/build\n"));
  // The key files are checked as well: the private key is readable only by its owner, and the
  // public key and project file are 0644.
  EXPECT_EQ(testing::FileMode(projectFile()), 0644u);
  EXPECT_EQ(testing::FileMode(keyPath()), 0600u);
  EXPECT_EQ(testing::FileMode(publicKeyPath()), 0644u);
  EXPECT_TRUE(ReadFile(publicKeyPath()).starts_with("ssh-ed25519 "));
  expectKeyRegistered();
  EXPECT_TRUE(docrootRequests().empty()) << "the main domain is never aligned";
  EXPECT_EQ(deployKeyRequests(), 0u) << "not on GitHub";
}

TEST_F(InitWizardTest, AnotherDomainOfTheOnlyServiceWithANewDeployKeyAdded) {
  // One service, a Laravel project without package.json, and a GitHub origin over SSH. Together
  // these remove the service and assets prompts and bring in the deploy-key question.
  keepOnlyTheFirstService();
  makeProject("laravel");
  setOrigin("git@github.com:acme/shop.git");
  // A key pair made beforehand; its private half is read so the test can prove the wizard does not
  // overwrite it.
  ASSERT_TRUE(ssh::GenerateKeyPair(keyPath().string()));
  const std::string privateKey = ReadFile(keyPath());
  syncStatus("partial", {"boutique-zoe.fr : délai dépassé", "atelier-zoe.com : compte suspendu"});

  const int status = runInit({
      {kDomainPrompt, {"Down", "Enter"}},
      {kEnvPrompt, {"C-u", "staging", "Enter", "C-u", "develop", "Enter", "Enter"}},
      {kMigrationsPrompt, {"Enter"}},
      {kDeployKeyPrompt, {"y"}},
  });
  ASSERT_EQ(status, 0) << tmux().Screen();

  EXPECT_FALSE(contains(seen_, kServicePrompt));
  EXPECT_FALSE(contains(seen_, kAssetsPrompt));
  // The deploy key stays on screen while the question, starting on no, is asked.
  EXPECT_TRUE(
      contains(seen_, "  " + deployKey() + "\n  https://github.com/acme/shop/settings/keys/new\n"))
      << seen_;
  // The deploy-key confirmation starts on No, so only the typed "y" answers yes.
  EXPECT_TRUE(contains(seen_, "  Yes    [ No ]")) << seen_;
  EXPECT_EQ(shell_->Output(),
            "  → Récupération de vos services Brenvik...\n"
            "ℹ Service détecté : boutique-zoe.fr\n"
            "  → Récupération des domaines et sous-domaines...\n"
            "  → Alignement du document root cPanel (apps/.../public)...\n"
            "✔ Document root : apps/<sous-domaine>/public\n"
            "ℹ Clé SSH existante : " +
                keyPath().string() +
                "\n"
                "  → Enregistrement de la clé SSH sur Brenvik...\n"
                "⚠ Clé SSH enregistrée, mais pas synchronisée sur tous vos services :\n"
                "    - boutique-zoe.fr : délai dépassé\n"
                "    - atelier-zoe.com : compte suspendu\n"
                "  → Génération de la clé de déploiement Git...\n"
                "\n"
                "Clé de déploiement Git générée — ajoutez-la sur GitHub (lecture seule) :\n"
                "  " +
                deployKey() +
                "\n"
                "  https://github.com/acme/shop/settings/keys/new\n"
                "\n" +
                closing("api.boutique-zoe.fr", "staging", "develop"));

  const auto docroot = docrootRequests();
  ASSERT_EQ(docroot.size(), 1u);
  // The alignment request names the chosen subdomain only.
  EXPECT_EQ(JSON::parse(docroot[0].body), (JSON{{"domain", "api.boutique-zoe.fr"}}));
  EXPECT_EQ(ReadFile(keyPath()), privateKey) << "an existing key is kept";
  expectKeyRegistered();
  EXPECT_EQ(ReadFile(projectFile()),
            "project: boutique\n"
            "environments:\n" +
                envEntry("staging", "api.boutique-zoe.fr",
                         "            type: laravel\n"
                         "            php: \"8.4\"\n"
                         "            run_migrations: true\n",
                         "develop"));
}

// Answers for a Laravel project without package.json that creates the subdomain "staging".
const std::vector<Answer> kNewSubdomain = {
    {kDomainPrompt, {"End", "Enter"}},
    {"Nom du sous-domaine (ex: api, staging, app)", {"staging", "Enter"}},
    {kEnvPrompt, {"Enter", "Enter", "Enter"}},
    {kMigrationsPrompt, {"Enter"}},
};

TEST_F(InitWizardTest, ANewSubdomainUnderTheMainDomainWithADeployKeyAlreadyThere) {
  keepOnlyTheFirstService();
  makeProject("laravel");
  setOrigin("https://github.com/acme/shop");
  // A key already stored for the service makes the wizard report it as configured, and the
  // deploy-key question is skipped.
  sandbox_.PatchState({{"git_deploy_keys", {{kService, "ssh-ed25519 AAAA déjà"}}}});

  // "End" in kNewSubdomain jumps to the last option, "+ Créer un nouveau sous-domaine...", which
  // opens the subdomain name prompt.
  ASSERT_EQ(runInit(kNewSubdomain), 0) << tmux().Screen();

  const std::string output = shell_->Output();
  for (const std::string line :
       {"  → Création du sous-domaine staging...\n"
        "✔ Sous-domaine créé : staging.boutique-zoe.fr (docroot apps/staging/public)\n"
        "  → Alignement du document root cPanel (apps/.../public)...\n"
        "✔ Document root : apps/<sous-domaine>/public\n",
        "✔ Clé SSH enregistrée sur le serveur\n"
        "  → Génération de la clé de déploiement Git...\n"
        "ℹ Clé de déploiement Git déjà configurée sur ce service\n"
        "\n"
        "✔ .brenvik.yml créé\n"}) {
    EXPECT_TRUE(contains(output, line)) << line << "\n" << output;
  }
  EXPECT_FALSE(contains(seen_, kDeployKeyPrompt));
  const auto created = requests("POST", "/cli/services/" + kService + "/domains");
  ASSERT_EQ(created.size(), 1u);
  // When the service has a main domain, the creation body names it as root_domain.
  EXPECT_EQ(JSON::parse(created[0].body),
            (JSON{{"subdomain", "staging"}, {"root_domain", "boutique-zoe.fr"}}));
  const auto docroot = docrootRequests();
  ASSERT_EQ(docroot.size(), 1u);
  EXPECT_EQ(JSON::parse(docroot[0].body), (JSON{{"domain", "staging.boutique-zoe.fr"}}));
  EXPECT_TRUE(contains(ReadFile(projectFile()), "        domain: staging.boutique-zoe.fr\n"));
}

TEST_F(InitWizardTest, ANewSubdomainWithoutMainDomainAndADeployKeyNotAdded) {
  keepOnlyTheFirstService();
  // The service's only domain is an addon, so it has no main domain.
  sandbox_.PatchState(
      {{"domains", {{kService, JSON::array({{{"domain", "boutique.shop"}, {"type", "addon"}}})}}}});
  // The provider names the subdomain; the sandbox itself wants a main domain to make one.
  sandbox_.AddFault(
      {.method = "POST",
       .path = ApiSandbox::Path("/cli/services/" + kService + "/domains"),
       .status = 201,
       .body = R"({"data": {"domain": "staging.boutique.shop", "type": "subdomain"}})"});
  makeProject("laravel");
  // A trailing slash after ".git" still gives the same GitHub settings link.
  setOrigin("https://github.com/acme/shop.git/");
  syncStatus("failed", {"boutique-zoe.fr : accès SSH refusé"});
  // Copies the shared answers and adds "n" to the deploy-key question, which is asked because no
  // key is stored.
  std::vector<Answer> answers = kNewSubdomain;
  answers.push_back({kDeployKeyPrompt, {"n"}});

  ASSERT_EQ(runInit(answers), 0) << tmux().Screen();

  const std::string output = shell_->Output();
  // The docroot error is checked in two pieces around the status text, because the words between
  // "(404): " and the cPanel hint are not fixed by this test.
  for (const std::string line :
       {"✔ Sous-domaine créé : staging.boutique.shop (docroot apps/staging/public)\n"
        "  → Alignement du document root cPanel (apps/.../public)...\n"
        "⚠ Impossible d'aligner le docroot : erreur setup-docroot (404): ",
        " — corrigez-le dans cPanel → Domaines\n",
        "⚠ Clé SSH enregistrée côté Brenvik, mais la synchronisation a échoué sur tous vos "
        "services :\n"
        "    - boutique-zoe.fr : accès SSH refusé\n"
        "⚠ Le déploiement SSH ne fonctionnera probablement pas tant que ceci n'est pas résolu — "
        "contactez le support si le problème persiste.\n",
        "  https://github.com/acme/shop/settings/keys/new\n"
        "\n"
        "⚠ Sans cette clé, `brenvik deploy setup` échouera si le dépôt est privé — relancez "
        "`brenvik init` une fois la clé ajoutée.\n"
        "\n"
        "✔ .brenvik.yml créé\n"}) {
    EXPECT_TRUE(contains(output, line)) << line << "\n" << output;
  }
  const auto created = requests("POST", "/cli/services/" + kService + "/domains");
  ASSERT_EQ(created.size(), 1u);
  // Without a main domain, the body holds only the subdomain, and the domain created comes from
  // the response, here staging.boutique.shop.
  EXPECT_EQ(JSON::parse(created[0].body), (JSON{{"subdomain", "staging"}}));
  EXPECT_EQ(docrootRequests().size(), 1u) << "any domain is aligned without a main one";
  EXPECT_TRUE(contains(ReadFile(projectFile()), "        domain: staging.boutique.shop\n"));
}

// React and static projects, over a project file that already has a "production" environment.
TEST_F(InitWizardTest, ReactAndStaticProjectsOverAnExistingFile) {
  // All three cases share one fixture and one shell. Each case resets package.json, the project
  // file, the request log and seen_. package.json is removed because a react case leaves it behind
  // and a static project must not have it.
  keepOnlyTheFirstService();
  setOrigin("https://github.com/acme/shop.git");
  // The common start of the replace question; each case appends the new domain and " ?".
  const std::string replacePrompt =
      "L'environnement 'production' existe déjà dans .brenvik.yml (domaine actuel : ancien.fr) — "
      "le remplacer par ";
  const struct {
    std::string name;
    std::string kind;
    std::vector<Answer> answers;
    int status;
    std::string file;       // the project file afterwards
    std::string lastLines;  // how the output ends
  } cases[] = {
      {"react, assets declined, production replaced",
       "react",
       {{kDomainPrompt, {"Enter"}},
        {kEnvPrompt, {"Enter", "Enter"}},
        {kAssetsPrompt, {"n"}},
        {replacePrompt + "boutique-zoe.fr ?", {"y"}}},
       0,
       "project: mon-projet\n"
       "environments:\n" +
           envEntry("production", "boutique-zoe.fr",
                    "            type: react\n"
                    "            php: \"8.4\"\n"
                    "            run_migrations: true\n"
                    "            assets:\n"
                    "                enabled: false\n"
                    "                output_dir: dist\n"),
       closing("boutique-zoe.fr", "production", "main")},
      {"static, a new environment beside production",
       "static",
       {{kDomainPrompt, {"Down", "Enter"}},
        {kEnvPrompt, {"C-u", "staging", "Enter", "Enter"}},
        {"Contenu uploadé tel quel dans le docroot — racine du projet par défaut", {"Enter"}}},
       0,
       kOtherEnvironments + envEntry("staging", "api.boutique-zoe.fr",
                                     "            type: static\n"
                                     "            php: \"8.4\"\n"
                                     "            run_migrations: true\n"
                                     "            assets:\n"
                                     "                enabled: false\n"
                                     "                output_dir: .\n"),
       closing("api.boutique-zoe.fr", "staging", "main")},
      {"static, replacing production declined",
       "static",
       {{kDomainPrompt, {"Enter"}},
        {kEnvPrompt, {"Enter", "Enter"}},
        {"Dossier à déployer", {"Enter"}},
        {replacePrompt + "boutique-zoe.fr ?", {"Enter"}}},
       1,
       kOtherEnvironments,
       "✔ Clé SSH enregistrée sur le serveur\n"
       "✖ annulé — l'environnement 'production' n'a pas été modifié\n"},
  };
  // First case: declining assets keeps output_dir dist with enabled: false. The whole production
  // entry is replaced, hooks included, and the project name "mon-projet" is kept. Second case:
  // staging is appended after the existing text. Third case: Enter keeps the default No, which
  // exits with status 1 and leaves the file unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(project() / "package.json");
    makeProject(c.kind);
    WriteFile(projectFile(), kOtherEnvironments);
    sandbox_.ClearRequests();
    seen_.clear();

    EXPECT_EQ(runInit(c.answers), c.status) << tmux().Screen();

    EXPECT_EQ(ReadFile(projectFile()), c.file);
    EXPECT_TRUE(shell_->Output().ends_with(c.lastLines)) << shell_->Output();
    // React and static projects never get the PHP, migrations or build-directory prompts, yet the
    // file still carries php "8.4" and run_migrations: true.
    for (const std::string never : {"Version PHP", "migrations", "Dossier de build"}) {
      EXPECT_FALSE(contains(seen_, never)) << never;
    }
    // package.json is mentioned only by the assets prompt, which appears for the react case alone.
    EXPECT_EQ(contains(seen_, "package.json"), c.kind == "react");
    EXPECT_TRUE(docrootRequests().empty());
    EXPECT_EQ(deployKeyRequests(), 0u) << "only Laravel projects get a deploy key";
    EXPECT_FALSE(contains(shell_->Output(), "déploiement Git"));
    // The declined case also registers the key, which shows that registration happens before the
    // file is touched.
    EXPECT_EQ(requests("POST", "/cli/ssh-keys").size(), 1u) << "keys come before the file";
  }
}

// The screen's rows that belong to the field being answered (behind its bar), as one text.
std::string focusedField(const std::string& screen) {
  // Joins the rows that start with "┃ " and strips that prefix, putting one space between rows.
  // For example, rows "┃ abc" and "┃   Yes    [ No ]" give "abc   Yes    [ No ]"; other rows are
  // dropped.
  std::string text;
  for (const std::string& row : testing::Lines(screen)) {
    if (!row.starts_with("┃ ")) continue;
    text += (text.empty() ? "" : " ") + row.substr(std::string("┃ ").size());
  }
  return text;
}

// In an ordinary 80-column terminal the question goes on over two lines: the new domain and the
// question mark are there to read before answering.
TEST_F(InitWizardTest, TheReplaceQuestionIsReadWholeInEightyColumns) {
  keepOnlyTheFirstService();
  makeProject("static");
  WriteFile(projectFile(), kOtherEnvironments);
  // Assigning a new terminal destroys the fixture's 160-column one first.
  shell_ = std::make_unique<ShellTerminal>(user_, project(), 80, 24);
  ASSERT_TRUE(shell_->Ready());
  const std::string question =
      "L'environnement 'production' existe déjà dans .brenvik.yml (domaine actuel : ancien.fr) — "
      "le remplacer par boutique-zoe.fr ?";
  shell_->Run("brenvik init");
  for (const Answer& answer :
       {Answer{kDomainPrompt, {"Enter"}}, Answer{kEnvPrompt, {"Enter", "Enter"}},
        Answer{"Dossier à déployer", {"Enter"}}}) {
    ASSERT_TRUE(tmux().WaitFor(answer.prompt)) << tmux().Screen();
    tmux().Press(answer.keys);
  }
  // "[ No ]" shows the confirmation is drawn with No as its default.
  ASSERT_TRUE(tmux().WaitFor("[ No ]"));
  const std::string screen = tmux().Screen();
  // The question wraps over bar rows and rejoins into one text, so the wrapped question can be
  // compared whole. The buttons row "  Yes    [ No ]" joined after one space gives the three
  // spaces before Yes.
  EXPECT_EQ(focusedField(screen), question + "   Yes    [ No ]") << screen;
  tmux().Press({"y"});
  EXPECT_EQ(shell_->Status(), 0) << tmux().Screen();
  EXPECT_TRUE(contains(ReadFile(projectFile()), "        domain: boutique-zoe.fr\n"));
}

// Without colours a placeholder is not drawn (it would read as typed text) and the terminal's own
// cursor shows where typing goes; Backspace erases a family emoji whole.
TEST_F(InitWizardTest, WithoutColoursFieldsShowOnlyWhatIsTyped) {
  keepOnlyTheFirstService();
  makeProject("static");
  testing::Env env = user_.env();
  // NO_COLOR is set only for this shell's environment, through a new terminal built from it.
  env["NO_COLOR"] = "1";
  shell_ = std::make_unique<ShellTerminal>(env, project(), 80, 24);
  ASSERT_TRUE(shell_->Ready());
  // The input row is the bar row whose content starts with ">".
  auto fieldRow = [this] {
    for (const std::string& row : testing::Lines(tmux().Screen())) {
      if (row.starts_with("┃ >")) return row;
    }
    return std::string("(none)");
  };
  // cursor_x is zero-based, so with "┃ > " before the input, typing starts at column 4. After
  // "app" the cursor is at 7, and one Left moves it to 6.
  auto cursorAt = [this](const std::string& column) {
    return TmuxSession::Eventually([&] { return tmux().Show("#{cursor_x}") == column; });
  };

  shell_->Run("brenvik init");
  ASSERT_TRUE(tmux().WaitFor(kDomainPrompt));
  tmux().Press({"End", "Enter"});
  ASSERT_TRUE(tmux().WaitFor("Nom du sous-domaine"));
  EXPECT_EQ(fieldRow(), "┃ >");  // no placeholder "app" that would read as typed
  // cursor_flag "1" means the terminal's own cursor is shown.
  EXPECT_EQ(tmux().Show("#{cursor_flag}"), "1");
  EXPECT_TRUE(cursorAt("4"));
  tmux().Type("app");
  ASSERT_TRUE(tmux().WaitFor("┃ > app"));
  EXPECT_TRUE(cursorAt("7"));
  tmux().Press({"Left"});
  EXPECT_TRUE(cursorAt("6"));
  tmux().Press({"Enter"});

  ASSERT_TRUE(tmux().WaitFor("┃ > production"));
  tmux().Press({"C-u"});
  EXPECT_TRUE(TmuxSession::Eventually([&] { return fieldRow() == "┃ >"; })) << fieldRow();
  // The family emoji is a sequence joined by zero-width joiners, and one Backspace must remove the
  // whole sequence, joiners included.
  tmux().Type("staging👨‍👩‍👧");
  ASSERT_TRUE(tmux().WaitFor("┃ > staging👨"));
  tmux().Press({"BSpace"});
  EXPECT_TRUE(TmuxSession::Eventually([&] { return fieldRow() == "┃ > staging"; })) << fieldRow();
  // The two Enters confirm the name and the branch fields of the form.
  tmux().Press({"Enter", "Enter"});
  ASSERT_TRUE(tmux().WaitFor("Dossier à déployer"));
  tmux().Press({"Enter"});
  ASSERT_EQ(shell_->Status(), 0) << tmux().Screen();

  // Moving the cursor left did not change the value, so the subdomain is still "app".
  EXPECT_TRUE(contains(shell_->Output(), "  → Création du sous-domaine app...\n"));
  const std::string file = ReadFile(projectFile());
  EXPECT_TRUE(contains(file, "    staging:\n")) << file;
  EXPECT_TRUE(contains(file, "        domain: app.boutique-zoe.fr\n")) << file;
  EXPECT_FALSE(contains(file, "\u200d")) << "no joiner left behind";
}

TEST_F(InitWizardTest, APrivateKeyWithoutItsPublicHalfStopsTheWizard) {
  keepOnlyTheFirstService();
  makeProject("static");
  // A private key with no .pub beside it; all prompts are answered before the key step fails.
  WriteFile(keyPath(), "clé privée\n");

  const int status = runInit({{kDomainPrompt, {"Enter"}},
                              {kEnvPrompt, {"Enter", "Enter"}},
                              {"Dossier à déployer", {"Enter"}}});
  EXPECT_EQ(status, 1);

  // The failure comes after "Clé SSH existante". The key is not registered, no file is written,
  // and the private key is left as it was.
  EXPECT_TRUE(shell_->Output().ends_with("ℹ Clé SSH existante : " + keyPath().string() +
                                         "\n"
                                         "✖ lecture clé publique : open " +
                                         publicKeyPath() + ": no such file or directory\n"))
      << shell_->Output();
  EXPECT_EQ(ReadFile(keyPath()), "clé privée\n");
  EXPECT_FALSE(std::filesystem::exists(publicKeyPath()));
  EXPECT_TRUE(requests("POST", "/cli/ssh-keys").empty());
  EXPECT_FALSE(std::filesystem::exists(projectFile()));
}

TEST_F(InitWizardTest, ACancelledPromptEndsTheWizardAndRestoresTheTerminal) {
  keepOnlyTheFirstService();
  makeProject("laravel");
  // C-c after moving in the domain list, and Escape after typing in the environment name, both end
  // the wizard with status 1.
  const struct {
    std::string key;
    Answer cancelled;
  } cases[] = {
      {"C-c", {kDomainPrompt, {"Down", "C-c"}}},
      {"Escape", {kEnvPrompt, {"x", "Escape"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::vector<Answer> answers;
    // The environment prompt is reached only after the domain prompt is answered.
    if (c.cancelled.prompt != kDomainPrompt) answers.push_back({kDomainPrompt, {"Enter"}});
    answers.push_back(c.cancelled);

    // The terminal settings are saved in the home directory, the parent of the project, so the
    // files stay out of the project. They are compared after the wizard exits in the same shell.
    EXPECT_EQ(runInit(answers, "stty -a > ../stty.before"), 1);

    EXPECT_TRUE(shell_->Output().ends_with("✖ user aborted\n")) << shell_->Output();
    shell_->Run("stty -a > ../stty.after");
    ASSERT_EQ(shell_->Status(), 0);
    EXPECT_EQ(ReadFile(user_.home() / "stty.after"), ReadFile(user_.home() / "stty.before"));
    EXPECT_FALSE(std::filesystem::exists(projectFile()));
  }
}

// Without a person at a terminal the wizard stops before asking the API anything.
TEST(InitCommand, RefusesToRunWithoutATerminal) {
  ApiSandbox sandbox;
  UserHome user;
  user.writeSettings(UserHome::Settings(ApiSandbox::kToken, sandbox.BaseURL(), ""));
  // Without a terminal, the refusal goes to stderr and nothing goes to stdout.
  const auto piped = user.run({"init"});
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, "✖ brenvik init est interactif : lancez-le dans un terminal\n");
  EXPECT_EQ(piped.out, "");

  // In a terminal, the refusal names what stands in the way.
  testing::RunOptions inTerminal;
  inTerminal.env = user.env();
  inTerminal.workDir = user.home().string();
  const struct {
    std::string commandLine;
    std::string refusal;
  } cases[] = {
      {BRENVIK_BINARY " init --plain",
       "brenvik init est interactif : --plain interdit les questions — relancez-le sans --plain"},
      {"CI=1 " BRENVIK_BINARY " init",
       "brenvik init est interactif : la variable d'environnement CI est définie — relancez-le "
       "sans CI"},
  };
  for (const auto& c : cases) {
    const auto run = testing::RunInTerminal(c.commandLine, inTerminal);
    EXPECT_EQ(run.status, 1) << c.commandLine;
    EXPECT_TRUE(contains(run.out, c.refusal)) << run.out;
    // Each refusal names its own cause instead of the generic "dans un terminal" message.
    EXPECT_FALSE(contains(run.out, "dans un terminal")) << run.out;
  }
  // None of the three runs sends a request to the sandbox or writes a project file.
  EXPECT_TRUE(sandbox.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(user.home() / ".brenvik.yml"));
}

}  // namespace
}  // namespace brenvik
