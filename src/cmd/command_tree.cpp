/*
 * Builds the brenvik command tree: small factories make each command with its usage, short text,
 * run operation, examples and flags, and NewRootCommand puts them under the root. The root's long
 * text ends with a documentation link built from the docs host setting, and its version comes from
 * `version`. The root's own run operation is bound last, because it needs a reference to the
 * deploy command, and that reference exists only once the command has been added to the root.
 */
#include "cmd/command_tree.h"

#include <string>

#include "brenvik/build_settings.h"
#include "cmd/run.h"
#include "cmd/version.h"

namespace brenvik::cmd {

namespace {

using cli::Command;

// Every command is made here; `run` may be empty, as for the root, whose run operation is set
// later.
std::unique_ptr<Command> newCommand(std::string use, std::string shortText, Command::RunFunc run) {
  auto command = std::make_unique<Command>();
  command->Use = std::move(use);
  command->Short = std::move(shortText);
  command->Run = std::move(run);
  return command;
}

// The adjacent literals join into one literal before the + with std::string, so only the final
// link is built at run time.
std::string rootLong() {
  return "brenvik CLI vous permet de déployer vos applications et de gérer\n"
         "votre hébergement Brenvik directement depuis votre terminal.\n"
         "\n"
         "Commencez par vous authentifier :\n"
         "  brenvik login\n"
         "\n"
         "Ensuite, initialisez votre projet :\n"
         "  brenvik init\n"
         "\n"
         "Puis déployez :\n"
         "  brenvik deploy\n"
         "\n"
         "Pour mettre à jour le CLI :\n"
         "  brenvik update\n"
         "\n"
         "Documentation : https://" +
         std::string(settings::kDocsHost) + "/cli";
}

std::unique_ptr<Command> newDeploy() {
  auto deploy = newCommand("deploy", "Déployez votre application en production", runDeploy);
  deploy->Example = "  brenvik deploy\n  brenvik deploy --env staging";
  // deploy and its setup sub-command each declare --env/-e and --yes/-y themselves; runDeploy
  // reads "env" by name, so "production" applies when the flag is absent.
  deploy->Flags().String("env", "e", "production", "Environnement cible (production, staging...)");
  deploy->Flags().Bool("skip-hooks", "", false, "Ignorer les hooks pre/post deploy");
  deploy->Flags().Bool("yes", "y", false, "Ne pas demander de confirmation (CI/scripting)");

  auto setup = newCommand("setup", "Premier déploiement : clone du dépôt et configuration initiale",
                          runSetup);
  setup->Flags().String("env", "e", "production", "Environnement cible");
  setup->Flags().Bool("yes", "y", false, "Ne pas demander de confirmation (CI/scripting)");
  deploy->AddCommand(std::move(setup));
  return deploy;
}

std::unique_ptr<Command> newLogin() {
  auto login = newCommand("login", "Connectez-vous avec votre token API Brenvik", runLogin);
  login->Example = "  brenvik login\n  brenvik login --web\n  brenvik login --token " +
                   std::string(settings::kTokenPrefix) + std::string(16, 'x');
  login->Flags().Bool("web", "", false, "Ouvrir le panel developer dans le navigateur");
  login->Flags().String("token", "", "", "Token API Brenvik");
  return login;
}

std::unique_ptr<Command> newLogout() {
  auto logout = newCommand("logout", "Déconnectez-vous et supprimez le token local", runLogout);
  logout->Flags().Bool("yes", "y", false, "Ne pas demander de confirmation");
  return logout;
}

}  // namespace

std::unique_ptr<Command> NewRootCommand() {
  // Built in this order: deploy and setup, login, logout, then the root with its persistent
  // flag and sub-commands, update last.
  auto deploy = newDeploy();
  auto login = newLogin();
  auto logout = newLogout();

  auto root = newCommand("brenvik", "CLI Brenvik — déployez vos applications en un clic", {});
  root->Long = rootLong();
  root->Version = std::string(version);
  // Declared once, as a persistent flag of the root; the confirmation step and deploy read it by
  // the name "plain" from their own command's flag set.
  root->PersistentFlags().Bool("plain", "", false,
                               "Désactive la TUI interactive (sortie texte, pour le scripting/CI)");
  root->AddCommand(std::move(login));
  root->AddCommand(std::move(logout));
  root->AddCommand(newCommand("whoami", "Affichez les informations du compte connecté", runWhoami));
  root->AddCommand(
      newCommand("init", "Initialisez Brenvik dans votre projet (wizard interactif)", runInit));
  // AddCommand returns the added command, which the root now holds; the reference stays valid only
  // as long as the root keeps that command.
  Command& deployCommand = root->AddCommand(std::move(deploy));
  root->AddCommand(newCommand("update", "Met à jour le CLI vers la dernière version", runUpdate));

  // Captured by reference rather than looked up when the root runs, so runRoot gets the very
  // deploy command built above.
  root->Run = [&deployCommand](Command& self, const Args& args) {
    return runRoot(self, args, deployCommand);
  };
  return root;
}

}  // namespace brenvik::cmd
