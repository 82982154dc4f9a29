/*
 * Builds the text of the manual page: cli::ManPage receives the command tree of a fresh root
 * command together with four fixed French sections for files, environment, exit status and
 * examples. Only the project file name, the download host and the program's name and version come
 * from elsewhere; the rest is literal text.
 */
#include "cmd/man_page.h"

#include <fmt/format.h>

#include "brenvik/build_settings.h"
#include "cli/man_page.h"
#include "cmd/command_tree.h"
#include "cmd/version.h"
#include "config/project.h"

namespace brenvik::cmd {

namespace {

using cli::ManSection;

// The project file entry takes its name from config::kProjectFile, so the page follows that
// constant.
ManSection files() {
  return {
      .title = "FILES",
      .intro = "",
      .entries =
          {
              {"~/.brenvik/config.json",
               "Réglages de l'utilisateur : token API, adresse de l'API, chemin de la clé SSH. "
               "Écrit par brenvik login (0600, dans un dossier 0700), supprimé par brenvik "
               "logout. Suit BRENVIK_CONFIG_DIR."},
              {config::kProjectFile,
               "Fichier du projet, dans son dossier racine : ses environnements (service, "
               "domaine, branche, version de PHP, migrations, build des assets, hooks). Écrit par "
               "brenvik init ; il ne contient aucun secret et se versionne avec le projet."},
              {"~/.brenvik/id_ed25519, ~/.brenvik/id_ed25519.pub",
               "Paire de clés SSH créée par brenvik init quand il n'y en a pas, et enregistrée "
               "auprès de Brenvik. Suit BRENVIK_CONFIG_DIR."},
              {"~/.brenvik/known_hosts",
               "Clés des serveurs SSH déjà rencontrés, au format d'OpenSSH. Un serveur inconnu y "
               "est ajouté à la première connexion ; une clé qui a changé est refusée. Reste dans "
               "le dossier personnel, même avec BRENVIK_CONFIG_DIR."},
          },
  };
}

// The default download address is formatted from settings::kDownloadHost each time the page is
// built.
ManSection environment() {
  return {
      .title = "ENVIRONMENT",
      .intro = "",
      .entries =
          {
              {"BRENVIK_CONFIG_DIR",
               "Dossier des réglages et de la clé SSH, à la place de ~/.brenvik (par exemple "
               "sur un serveur d'intégration continue)."},
              {"BRENVIK_DOWNLOAD_BASE",
               fmt::format("Adresse des versions publiées que consulte brenvik update, à la place "
                           "de https://{}/releases/latest.",
                           settings::kDownloadHost)},
              {"CI",
               "Non vide : aucune question n'est posée, le tableau de bord ne s'ouvre pas ; "
               "deploy, deploy setup et logout demandent alors --yes. De même avec --plain, ou "
               "quand l'entrée ou la sortie n'est pas un terminal."},
              {"NO_COLOR", "Non vide : aucune couleur ni aucun style dans la sortie."},
              {"CLICOLOR, CLICOLOR_FORCE",
               "CLICOLOR=0 retire les couleurs ; CLICOLOR_FORCE (autre que 0) les impose, même "
               "quand la sortie n'est pas un terminal."},
              {"HTTPS_PROXY, NO_PROXY",
               "Le mandataire des requêtes HTTPS, et les hôtes qui s'en passent."},
          },
  };
}

// Mirrors ExitStatus: 0 for success, 2 when a RollbackFailedError is in the error chain, and 1 for
// any other error.
ManSection exitStatus() {
  return {
      .title = "EXIT STATUS",
      .intro = "",
      .entries =
          {
              {"0", "Succès, ou confirmation refusée."},
              {"1", "Erreur, affichée sur la sortie d'erreur."},
              {"2",
               "Un déploiement a échoué et la remise en service aussi : le site est "
               "probablement resté en maintenance (lancez artisan up sur le serveur)."},
          },
  };
}

// Every example names the program literally, while the source line uses the root command's own
// name.
ManSection examples() {
  return {
      .title = "EXAMPLES",
      .intro = "",
      .entries =
          {
              {"brenvik login", "Se connecter en collant son token API (saisie masquée)."},
              {"brenvik init", "Lier le projet du dossier courant à un service et à un domaine."},
              {"brenvik deploy setup", "Premier déploiement d'une application Laravel."},
              {"brenvik deploy --env staging", "Déployer l'environnement staging du projet."},
              {"CI=1 brenvik deploy --yes",
               "Déployer sans question, depuis un script ou une intégration continue dont "
               "BRENVIK_CONFIG_DIR contient les réglages."},
          },
  };
}

}  // namespace

std::string ManPage() {
  // The root command is built just for this page: cli::ManPage reads it, and its name joins the
  // version to form the source line "<name> <version>".
  const auto root = NewRootCommand();
  return cli::ManPage(*root, {.source = fmt::format("{} {}", root->Name(), version),
                              .sections = {files(), environment(), exitStatus(), examples()}});
}

}  // namespace brenvik::cmd
