#pragma once

#include <string>
#include <vector>

#include "api/client.h"
#include "core/text.h"
#include "term/key.h"
#include "term/msg.h"
#include "term/program.h"

// What the dashboard's model tests share: a client that is never called (no command runs in
// them), two services, keys, and the view as plain lines.
namespace brenvik::tui {

inline api::Client unusedClient() { return api::New("http://127.0.0.1:9", ""); }

inline const api::Service kBoutique{"uuid-boutique", "boutique-zoe.fr", "Hébergement Pro", "active",
                                    "cpanel"};
inline const api::Service kAtelier{"uuid-atelier", "atelier-zoe.com", "Hébergement Starter",
                                   "suspended", "cpanel"};

// Presses the keys in turn and returns the command of the last one.
template <typename Model>
term::Cmd press(Model& model, const std::vector<std::string>& keys) {
  term::Cmd cmd;
  for (const auto& key : keys) cmd = model.Update(term::KeyMsg{key});
  return cmd;
}

inline std::vector<std::string> viewLines(const std::string& view) {
  const std::string text = core::StripANSI(view);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

inline bool shows(const std::string& view, const std::string& text) {
  return core::StripANSI(view).find(text) != std::string::npos;
}

// True when `cmd` is a task to run in the background (for the screens, a load): neither no
// command nor the quit command.
inline bool isLoad(const term::Cmd& cmd) { return static_cast<bool>(cmd) && !cmd.IsQuit(); }

}  // namespace brenvik::tui
