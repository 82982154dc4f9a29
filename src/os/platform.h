#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brenvik::os {

// The operating-system families whose conventions differ for the commands below.
enum class Platform { Unix, MacOS, Windows };

#if defined(_WIN32)
inline constexpr Platform kThisPlatform = Platform::Windows;
#elif defined(__APPLE__)
inline constexpr Platform kThisPlatform = Platform::MacOS;
#else
inline constexpr Platform kThisPlatform = Platform::Unix;
#endif

// The program and arguments that run `commandLine`, unchanged, through the platform's command
// interpreter: "/bin/sh" "-c" <line>, or "cmd" "/C" <line> on Windows.
std::vector<std::string> ShellCommand(std::string_view commandLine,
                                      Platform platform = kThisPlatform);

// The program and arguments that open `address` in the user's browser: "xdg-open", "open" on
// macOS, or "cmd" "/c" "start" on Windows. Meant to be started without waiting for it.
std::vector<std::string> BrowserCommand(std::string_view address,
                                        Platform platform = kThisPlatform);

// The command line Windows hands a new process for `argv`: arguments separated by one space,
// each written so that the usual parsing of a command line gives it back. An empty argument is
// `""`; one holding a space or a tab is put between double quotes; a double quote inside is
// preceded by a backslash; backslashes that end up before a double quote (an inner one or the
// closing one) are doubled; other backslashes stay as they are.
std::string WindowsCommandLine(const std::vector<std::string>& argv);

// The computer's host name, empty when it cannot be determined.
std::string HostName();

}  // namespace brenvik::os
