#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace brenvik::core {

// File helpers with Go-style error texts ("open /x/config.json: no such file or directory").
// Errors for a path that does not exist carry the NotFound payload (IsNotFound).

// The whole content of the file.
Result<std::string> ReadFile(const std::string& path);

// What becomes of the permissions of a file that WriteFileAtomic rewrites.
enum class ExistingMode {
  Keep,     // they stay as they were (and the owner when possible)
  Replace,  // the file gets the mode given, whatever it had: for a file holding a secret
};

// Replaces the file's content without ever leaving it half-written: the content goes to a
// temporary file in the same directory, is flushed to disk, then renamed over `path`. A new
// file is created with `mode`, less the process umask; an existing one keeps its permissions or
// gets `mode` exactly, as `existing` says. A symbolic link is written through, not replaced.
Status WriteFileAtomic(const std::string& path, std::string_view content, unsigned mode,
                       ExistingMode existing = ExistingMode::Keep);

// Writes all of `content` to the open file `fd`, a short write followed by the next; the error
// names `path` and the real cause ("write /x: no space left on device").
Status WriteAll(int fd, std::string_view content, std::string_view path);

// Creates an empty file with `mode` (less the umask), unless something already has that name.
Status CreateIfMissing(const std::string& path, unsigned mode);

// Appends `content` to the existing file, whole or not at all: after a failed write the file
// is cut back to its former length. The error names `path` and the real cause ("write /x: no
// space left on device").
Status AppendFile(const std::string& path, std::string_view content);

// Creates the directory and any missing parents with `mode` (less the umask); directories that
// already exist are left as they are.
Status MkdirAll(const std::string& path, unsigned mode);

// Makes the existing directory private to its owner (mode 0700 exactly, through a symbolic
// link): a directory made before, or by hand, may let others read what is written in it. Fails
// when the directory belongs to another user, who could read or replace its files whatever the
// mode, and a shared directory such as /tmp (sticky bit). Windows: the user's profile keeps its
// directories private, nothing is done.
Status MakeOwnerOnlyDir(const std::string& path);

// Deletes one file.
Status RemoveFile(const std::string& path);

// True when the path names an existing entry, following symbolic links; any failure is false.
bool Exists(const std::string& path);

// Whether the path names a directory, following symbolic links; fails when the path cannot be
// examined ("stat /x: no such file or directory").
Result<bool> IsDirectory(const std::string& path);

// The system's description of an errno value, in English and lower case ("permission denied").
std::string ErrnoText(int err);

// The error of a file-system call: "open /path: permission denied"; NotFound for ENOENT.
Error PathError(std::string_view op, std::string_view path, int err);

// The characters that separate the components of a path.
#if defined(_WIN32)
inline constexpr std::string_view kPathSeparators = "/\\";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// `dir` and `name` joined by the system's separator and cleaned lexically ("a//b/../c" ->
// "a/c", "a\\c" on Windows).
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace brenvik::core
