#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/text.h"

namespace brenvik::deploy {

// `text` as one single-quoted POSIX shell word: every inner single quote becomes '\''. Every
// value placed in a remote command goes through it, exactly once.
using core::ShellQuote;

// Joins remote path pieces with single "/" separators: trailing slashes of the first piece and
// surrounding slashes of the others are dropped, empty pieces skipped.
std::string RemoteJoin(std::initializer_list<std::string_view> pieces);

// The path of a temporary sibling of `target`: its path with `suffix` appended directly, after
// any trailing slash is dropped so that the sibling never lands inside the target.
std::string remoteSibling(std::string_view target, std::string_view suffix);

// Shell text defining the function `wipe PATH`, which removes PATH whatever the permissions of
// the directories below it: what a deploy stages or sets aside is the account's own, and a
// read-only directory there is made writable first. When even that fails, rm says on standard
// error what it could not remove, and why.
std::string defineWipe();

// Shell text that sets R to the directory `quotedDir` as the server resolves it (links followed)
// and ends the command with status 1 when R is the login directory or one of its parents,
// printing "<what> refusé : <R> est le dossier de connexion ou l'un de ses parents — rien n'a
// été supprimé": the server's own check before emptying a directory, whatever its spelling.
std::string resolveBelowLoginDir(std::string_view quotedDir, std::string_view what);

}  // namespace brenvik::deploy
