/*
 * Names and enters the private directory that each target has on the server. PrivateDirName
 * escapes the cleaned target path into a single directory name, cutting a long name down behind a
 * hash of the whole path. enterPrivateDir wraps that name in shell text that creates the directory
 * with owner-only permissions, sets E to its resolved path, and records the target path there
 * once.
 */
#include "deploy/private_dir.h"

#include <fmt/format.h>

#include <cstdint>

#include "core/text.h"
#include "deploy/shell.h"

namespace brenvik::deploy {

namespace {

// Well below the 255 bytes a directory name may take on every file system.
constexpr std::size_t kLongestName = 200;

// Each byte is XORed in, then multiplied. Bytes are read as unsigned so that high bytes are not
// sign-extended.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3;
  }
  return hash;
}

std::string escaped(std::string_view path) {
  std::string out;
  for (const char c : path) {
    // Escaping "%" itself keeps names apart: a path holding "%2F" becomes "%252F", unlike one
    // holding "/".
    if (c == '%') {
      out += "%25";
    } else if (c == '/') {
      out += "%2F";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string PrivateDirName(std::string_view target) {
  const std::string clean = core::CleanPath(target);
  std::string name =
      clean.starts_with('/') ? escaped(std::string_view(clean).substr(1)) : ".%2F" + escaped(clean);
  if (name.size() <= kLongestName) return name;
  // "%~" never comes out of the escaping: a cut name cannot equal a whole one.
  const std::string digest = fmt::format("%~{:016x}%", fnv1a(clean));
  // The digest takes 19 characters, so the last 181 characters of the name are kept, 200 in all.
  return digest + name.substr(name.size() - (kLongestName - digest.size()));
}

std::string enterPrivateDir(std::string_view target) {
  // The subshell's umask 077 applies only to the directories mkdir -p creates, and chmod also
  // closes a ~/.brenvik that existed already. CDPATH= keeps cd from searching other places, and
  // pwd -P resolves links. The target file is written only when it is missing.
  return fmt::format(
      "E=\"$HOME\"/.brenvik/deploy/{name}; (umask 077 && mkdir -p \"$E\") && "
      "chmod go-rwx \"$HOME\"/.brenvik && E=$(CDPATH= cd -- \"$E\" && pwd -P) || exit 1; "
      "[ -f \"$E/target\" ] || printf '%s\\n' {target} > \"$E/target\"; ",
      fmt::arg("name", ShellQuote(PrivateDirName(target))),
      fmt::arg("target", ShellQuote(core::CleanPath(target))));
}

}  // namespace brenvik::deploy
