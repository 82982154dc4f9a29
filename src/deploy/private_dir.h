#pragma once

#include <string>
#include <string_view>

// What the deploys of one target (a document root or an application directory) keep on the
// server lives out of every served tree, in the account's private directory: one directory per
// target under ~/.brenvik/deploy (each level 0700), holding
//   lock/      the deploy lock, while a run holds it
//   manifest   what the last static publication left in the document root
//   staging/   the new content of a static deploy, until the swap
//   old/       the content a swap set aside, until it is removed
//   target     the target's path, for people
// The staging and old-content directories must be on the document root's file system for the
// swap to be renames; where they are not, the static deploy puts them beside the document root.
namespace brenvik::deploy {

inline constexpr std::string_view kLockName = "lock";
inline constexpr std::string_view kManifestName = "manifest";
inline constexpr std::string_view kStagingName = "staging";
inline constexpr std::string_view kOldName = "old";

// The name of the private directory of `target`, its path cleaned: readable, and never the same
// for two paths. "%", "/" and line feeds are escaped as "%25", "%2F" and "%0A", the leading "/"
// of an absolute path dropped ("/home/u/public_html" gives "home%2Fu%2Fpublic_html"), a relative
// path begins with ".%2F". A name too long for a directory keeps its end, after a digest of the
// whole ("%~<16 hex digits>%").
std::string PrivateDirName(std::string_view target);

// Shell text that sets E to the private directory of `target` as the server resolves it,
// creating it when missing, and ends the command with status 1 when it cannot.
std::string enterPrivateDir(std::string_view target);

}  // namespace brenvik::deploy
