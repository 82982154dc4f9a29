#pragma once

#include <string_view>

namespace brenvik::ui {

// The styled lines every command prints. Each writes one block and a newline; write errors are
// ignored. Colour is decided once from standard output and the environment, also for Error.
// Messages may hold outside text: they are shown through core::Printable, on one line (line
// feeds shown as "␊") except for Error and Warn, which may quote a server's output line by line.
void Success(std::string_view message);  // "✔ " on standard output
void Error(std::string_view message);    // "✖ " on standard error, lines kept
void Warn(std::string_view message);     // "⚠ " on standard output, lines kept
void Info(std::string_view message);     // "ℹ " on standard output
void Step(std::string_view message);     // "  → " on standard output, dim
void Bold(std::string_view message);
void Link(std::string_view address);
void Divider();                          // 45 × "─", dim
void Header(std::string_view title);     // the title over a rule of its width
void Banner(std::string_view title, std::string_view subtitle);

}  // namespace brenvik::ui
