/*
 * Implements the logout command, which asks through confirmDestructive first (--yes answers it). A
 * refusal ends with a warning but no error. A settings file that does not exist counts as already
 * logged out rather than as a failure.
 */
#include "cmd/context.h"
#include "cmd/run.h"
#include "config/global.h"
#include "ui/output.h"

namespace brenvik::cmd {

// Deletes the whole settings file (API address and key path included); key files stay.
core::Status runLogout(cli::Command& cmd, const Args&) {
  const bool yes = cmd.Flags().GetBool("yes").value_or(false);
  auto confirmed =
      confirmDestructive(cmd, yes, "Supprimer la session locale et vous déconnecter ?");
  if (!confirmed) return core::Fail(confirmed.error());
  if (!*confirmed) {
    ui::Warn("Déconnexion annulée.");
    return {};
  }
  if (auto cleared = config::ClearGlobal(); !cleared) {
    if (core::IsNotFound(cleared.error())) {
      ui::Warn("Aucune session active trouvée.");
      return {};
    }
    return core::Fail(core::Wrap(cleared.error(), "suppression de la session locale : {}"));
  }
  ui::Success("Déconnecté. Le token local a été supprimé.");
  return {};
}

}  // namespace brenvik::cmd
