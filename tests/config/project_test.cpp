/*
 * Tests the project file .brenvik.yml. EncodeProject writes a fixed YAML layout with four-space
 * indents and environments in name order, and it leaves out empty optional parts. DecodeProject
 * reads hand-written, odd or re-encoded text back into the same records. Hostile input, such as
 * wrong types, deep nesting or expanded aliases, must end in an error rather than a crash.
 * ProjectFileTest moves the working directory into a temporary one, because the file helpers act
 * on the current directory.
 */
#include "config/project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/error.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brenvik::config {
namespace {

using testing::ReadFile;
using testing::ScopedCwd;
using testing::TempDir;
using testing::WriteFile;

// Fills only the fields that are always written, so each test sets just what it checks.
EnvConfig minimal(std::string domain, std::string type) {
  EnvConfig env;
  env.ServiceUUID = "svc-1";
  env.Domain = std::move(domain);
  env.Branch = "main";
  env.Build.Type = std::move(type);
  return env;
}

TEST(EncodeProject, WritesTheExactLayout) {
  ProjectConfig project{"boutique", {}};
  EnvConfig production = minimal("boutique.fr", "laravel");
  production.Build.PHP = "8.2";
  production.Build.RunMigrations = true;
  production.Build.Assets = {true, "npm run build", "public/build"};
  production.Hooks.PreDeploy = {"npm ci", "php artisan test"};
  production.Hooks.PostDeploy = {"echo done: ok"};
  EnvConfig staging = minimal("staging.boutique.fr", "react");
  staging.Build.Assets.OutputDir = "dist";
  project.SetEnvironment("staging", staging);
  project.SetEnvironment("production", production);

  // Staging was set before production yet comes after it, so environments follow name order. "8.2"
  // is quoted to stay a string, and "echo done: ok" is quoted because of its colon-space.
  // Staging's assets appear with enabled: false because output_dir is set.
  EXPECT_EQ(EncodeProject(project),
            "project: boutique\n"
            "environments:\n"
            "    production:\n"
            "        service_uuid: svc-1\n"
            "        domain: boutique.fr\n"
            "        branch: main\n"
            "        build:\n"
            "            type: laravel\n"
            "            php: \"8.2\"\n"
            "            run_migrations: true\n"
            "            assets:\n"
            "                enabled: true\n"
            "                command: npm run build\n"
            "                output_dir: public/build\n"
            "        hooks:\n"
            "            pre_deploy:\n"
            "                - npm ci\n"
            "                - php artisan test\n"
            "            post_deploy:\n"
            "                - \"echo done: ok\"\n"
            "    staging:\n"
            "        service_uuid: svc-1\n"
            "        domain: staging.boutique.fr\n"
            "        branch: main\n"
            "        build:\n"
            "            type: react\n"
            "            assets:\n"
            "                enabled: false\n"
            "                output_dir: dist\n");
  // Decoding the encoded text gives back an equal project.
  EXPECT_EQ(DecodeProject(EncodeProject(project)), project);
}

TEST(EncodeProject, OmitsEmptyPartsAndWritesBracesForNoEnvironments) {
  ProjectConfig project{"site", {{"production", minimal("site.fr", "static")}}};
  EXPECT_EQ(EncodeProject(project),
            "project: site\n"
            "environments:\n"
            "    production:\n"
            "        service_uuid: svc-1\n"
            "        domain: site.fr\n"
            "        branch: main\n"
            "        build:\n"
            "            type: static\n");
  // An empty project writes its name as "" and its environments as braces.
  EXPECT_EQ(EncodeProject({}), "project: \"\"\nenvironments: {}\n");
  // service_uuid, domain, branch and type are always written, with empty ones as "". A hooks block
  // with only post_deploy leaves out pre_deploy. "true" is quoted so it reads back as text.
  ProjectConfig onlyPostHooks{"p", {{"", minimal("", "")}}};
  onlyPostHooks.Environments[""].Hooks.PostDeploy = {"true"};
  EXPECT_EQ(EncodeProject(onlyPostHooks),
            "project: p\n"
            "environments:\n"
            "    \"\":\n"
            "        service_uuid: svc-1\n"
            "        domain: \"\"\n"
            "        branch: main\n"
            "        build:\n"
            "            type: \"\"\n"
            "        hooks:\n"
            "            post_deploy:\n"
            "                - \"true\"\n");
}

TEST(DecodeProject, ReadsHandWrittenFiles) {
  // Comments, flow mappings and any key order are accepted. 8.20 and 1.0 keep their written text
  // rather than becoming numbers. yes and on read as true. Unknown keys are ignored. In the list,
  // ~ becomes "" and 42 becomes "42". `empty:` with no value gives a default environment.
  auto project = DecodeProject(
      "# my project\n"
      "environments:\n"
      "  production:\n"
      "    build: {php: 8.20, type: laravel, run_migrations: yes, assets: {enabled: on}}\n"
      "    branch: 1.0\n"
      "    unknown: [1, 2]\n"
      "    hooks:\n"
      "      pre_deploy: [\"a\", ~, 42]\n"
      "  empty:\n"
      "project: demo\n");
  ASSERT_TRUE(project) << project.error().Message();
  EnvConfig production;
  production.Branch = "1.0";
  production.Build.Type = "laravel";
  production.Build.PHP = "8.20";
  production.Build.RunMigrations = true;
  production.Build.Assets.Enabled = true;
  production.Hooks.PreDeploy = {"a", "", "42"};
  EXPECT_EQ(*project, (ProjectConfig{"demo", {{"production", production}, {"empty", {}}}}));
  // Re-encoding writes the empty environment's four required keys as "" and quotes "1.0" and "42".
  EXPECT_EQ(EncodeProject(*project),
            "project: demo\n"
            "environments:\n"
            "    empty:\n"
            "        service_uuid: \"\"\n"
            "        domain: \"\"\n"
            "        branch: \"\"\n"
            "        build:\n"
            "            type: \"\"\n"
            "    production:\n"
            "        service_uuid: \"\"\n"
            "        domain: \"\"\n"
            "        branch: \"1.0\"\n"
            "        build:\n"
            "            type: laravel\n"
            "            php: \"8.20\"\n"
            "            run_migrations: true\n"
            "            assets:\n"
            "                enabled: true\n"
            "        hooks:\n"
            "            pre_deploy:\n"
            "                - a\n"
            "                - \"\"\n"
            "                - \"42\"\n");

  // An empty text, a lone comment, a document marker, a null document and a key with no value all
  // decode to an empty project.
  for (const char* empty : {"", "# only a comment\n", "---\n", "~\n", "project:\n"}) {
    auto loaded = DecodeProject(empty);
    ASSERT_TRUE(loaded) << empty;
    EXPECT_EQ(*loaded, ProjectConfig{}) << empty;
  }
}

// A document of `levels` nested anchors, each a list of nine aliases of the previous one.
std::string aliasBomb(int levels) {
  // Level 0 holds 9 scalars, and level n holds 9 aliases of level n-1. Expanded, that is 9^(n+1)
  // scalars, so aliasBomb(9) would reach 9^10, about 3.5 billion.
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= levels; ++i) {
    const std::string prev = "*a" + std::to_string(i - 1);
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
    for (int k = 0; k < 8; ++k) text += ", " + prev;
    text += "]\n";
  }
  return text;
}

TEST(DecodeProject, HostileFilesFailWithoutCrashing) {
  // The anchor holds 2000 hooks, and 2000 environments alias it into pre_deploy, which the records
  // do read. Expanding it would produce 4,000,000 strings.
  std::string wide = "environments:\n    e:\n        hooks:\n            pre_deploy: &h\n";
  for (int i = 0; i < 2000; ++i) wide += "                - x\n";
  for (int i = 0; i < 2000; ++i)
    wide += "    e" + std::to_string(i) + ": {hooks: {pre_deploy: *h}}\n";

  std::string deepBlock;
  // 5000 block mappings, each line one space deeper than the last.
  for (int i = 0; i < 5000; ++i)
    deepBlock += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";

  // Line numbers in the messages count from 1. An empty message only requires failure. The last
  // case gives its length, 12, so the embedded NUL byte stays in the string.
  const std::pair<std::string, std::string> cases[] = {
      {"- a\n- b\n", "yaml: line 1: cannot unmarshal !!seq into ProjectConfig"},
      {"just text", "yaml: line 1: cannot unmarshal !!str into ProjectConfig"},
      {"project: [a]\n", "yaml: line 1: cannot unmarshal !!seq into string"},
      {"environments: [prod]\n", "yaml: line 1: cannot unmarshal !!seq into map[string]EnvConfig"},
      {"environments:\n  p:\n    build:\n      run_migrations: maybe\n",
       "yaml: line 4: cannot unmarshal !!str `maybe` into bool"},
      {"environments:\n  p:\n    hooks:\n      pre_deploy: npm ci\n",
       "yaml: line 4: cannot unmarshal !!str into []string"},
      {"environments:\n  p:\n    hooks:\n      pre_deploy: [[a]]\n",
       "yaml: line 4: cannot unmarshal !!seq into string"},
      {"environments:\n  ? [a, b]\n  : {}\n", "yaml: line 2: cannot unmarshal !!seq into string"},
      {"environments:\n  p: 3\n", "yaml: line 2: cannot unmarshal !!str into EnvConfig"},
      {wide, "yaml: document contains excessive aliasing"},
      {"project: [unclosed\n", ""},
      {"project: a: b\n", ""},
      {"project: x\n\tbranch: y\n", ""},
      {"a: " + std::string(100000, '[') + std::string(100000, ']'), ""},
      {deepBlock, ""},
      {std::string("project: \0x\n", 12), ""},
  };
  for (const auto& [text, message] : cases) {
    auto decoded = DecodeProject(text);
    // Only the first 80 characters are printed, since some inputs are megabytes long.
    ASSERT_FALSE(decoded) << text.substr(0, 80);
    if (!message.empty()) {
      EXPECT_EQ(decoded.error().Message(), message);
    }
  }
  // Aliases the records never look into cost nothing.
  EXPECT_TRUE(DecodeProject(aliasBomb(9) + "project: ok\n"));
}

TEST(DecodeProject, ToleratesOddButValidText) {
  // Invalid bytes in a scalar are replaced, and decoding still succeeds.
  auto invalid = DecodeProject("project: caf\xE9 \xFF\n");
  ASSERT_TRUE(invalid);
  EXPECT_EQ(EncodeProject(*invalid), "project: caf\xEF\xBF\xBD \xEF\xBF\xBD\nenvironments: {}\n");

  std::string big = "project: big\nenvironments:\n";
  // 10000 environments, to check that a large valid file is not mistaken for a hostile one.
  for (int i = 0; i < 10000; ++i) {
    big += "    env" + std::to_string(i) + ":\n        domain: d" + std::to_string(i) +
           ".fr\n        hooks:\n            pre_deploy:\n                - npm ci\n";
  }
  auto loaded = DecodeProject(big);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Environments.size(), 10000u);
  EXPECT_EQ(loaded->Environments["env9999"].Domain, "d9999.fr");
}

TEST(SetEnvironment, AddsThenReplacesWhole) {
  auto project = DecodeProject("project: x\n");
  ASSERT_TRUE(project);
  EnvConfig first = minimal("a.fr", "laravel");
  first.Hooks.PreDeploy = {"npm ci"};
  // Adding a new name returns false, and replacing an existing one returns true. The replacement
  // is whole, so the first value's pre-deploy hooks are gone.
  EXPECT_FALSE(project->SetEnvironment("production", first));
  EXPECT_TRUE(project->SetEnvironment("production", minimal("b.fr", "static")));
  ASSERT_EQ(project->Environments.size(), 1u);
  EXPECT_EQ(project->Environments["production"], minimal("b.fr", "static"));
}

class ProjectFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Built after dir_, so it enters a directory that exists. Destruction runs in reverse order, so
  // the working directory is restored before the directory is removed.
  ScopedCwd cwd_{dir_.path()};
};

TEST_F(ProjectFileTest, LoadSaveAndExistsInTheWorkingDirectory) {
  EXPECT_FALSE(ProjectExists());
  auto missing = LoadProject();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::IsNotFound(missing.error()));

  // An empty file counts as present and loads as an empty project.
  WriteFile(dir_ / ".brenvik.yml", "");
  EXPECT_TRUE(ProjectExists());
  EXPECT_EQ(LoadProject(), ProjectConfig{});

  // Under umask 022, a newly created file comes out 0644.
  const mode_t previousUmask = ::umask(022);
  std::filesystem::remove(dir_ / ".brenvik.yml");
  ProjectConfig project{"p", {{"production", minimal("p.fr", "static")}}};
  ASSERT_TRUE(SaveProject(project));
  EXPECT_EQ(testing::FileMode(".brenvik.yml"), 0644u);
  EXPECT_EQ(ReadFile(dir_ / ".brenvik.yml"), EncodeProject(project));
  EXPECT_EQ(LoadProject(), project);

  ::chmod(".brenvik.yml", 0600);
  // Saving over an existing file keeps its 0600 mode.
  ASSERT_TRUE(SaveProject(ProjectConfig{"q", {}}));
  EXPECT_EQ(testing::FileMode(".brenvik.yml"), 0600u);
  ::umask(previousUmask);

  std::filesystem::remove(dir_ / ".brenvik.yml");
  std::filesystem::create_directory(dir_ / ".brenvik.yml");
  // ProjectExists checks presence, not kind, so a directory counts; loading it still fails.
  EXPECT_TRUE(ProjectExists());
  EXPECT_FALSE(LoadProject());
}

}  // namespace
}  // namespace brenvik::config
