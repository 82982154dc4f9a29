/*
 * Builds remote path strings and pieces of POSIX shell text. The shell text from defineWipe and
 * resolveBelowLoginDir ends with "; " so that it can be put in front of a larger remote command.
 */
#include "deploy/shell.h"

#include <fmt/format.h>

namespace brenvik::deploy {

namespace {

std::string_view trimTrailingSlashes(std::string_view piece) {
  while (!piece.empty() && piece.back() == '/') piece.remove_suffix(1);
  return piece;
}

std::string_view trimSlashes(std::string_view piece) {
  piece = trimTrailingSlashes(piece);
  while (!piece.empty() && piece.front() == '/') piece.remove_prefix(1);
  return piece;
}

}  // namespace

std::string RemoteJoin(std::initializer_list<std::string_view> pieces) {
  if (pieces.size() == 0) return {};
  auto it = pieces.begin();
  // The first piece keeps its leading slash, so an absolute root stays absolute: {"/www/",
  // "/shop/", "", "a"} gives "/www/shop/a".
  std::string joined(trimTrailingSlashes(*it));
  for (++it; it != pieces.end(); ++it) {
    const std::string_view piece = trimSlashes(*it);
    if (piece.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += piece;
  }
  return joined;
}

std::string remoteSibling(std::string_view target, std::string_view suffix) {
  const std::string_view trimmed = trimTrailingSlashes(target);
  // When target is only slashes, as "/" is, trimming leaves nothing, so the original spelling is
  // kept: "/" with ".tmp" gives "/.tmp".
  std::string sibling(trimmed.empty() ? target : trimmed);
  sibling += suffix;
  return sibling;
}

std::string defineWipe() {
  // The first rm is all that is needed almost always; find then runs its chmod on each directory
  // before it reads it, so that an unreadable one is entered too.
  return "wipe() { rm -rf -- \"$1\" 2>/dev/null || { find \"$1\" -type d ! -perm -u=rwx "
         "-exec chmod u+rwx {} \\; 2>/dev/null; rm -rf -- \"$1\"; }; }; ";
}

std::string resolveBelowLoginDir(std::string_view quotedDir, std::string_view what) {
  const std::string refused = ShellQuote(fmt::format(
      "{} refusé : %s est le dossier de connexion ou l'un de ses parents — rien n'a été "
      "supprimé\\n",
      what));
  // ${R%/} drops a trailing slash so that R = "/" still matches. "$H/" matches when R equals H or
  // is any parent of it.
  return fmt::format(
      "R=$(CDPATH= cd -- {} && pwd -P) && H=$(cd && pwd -P) || exit 1; "
      "case \"$H/\" in \"${{R%/}}\"/*) printf {} \"$R\" >&2; exit 1;; esac; ",
      quotedDir, refused);
}

}  // namespace brenvik::deploy
