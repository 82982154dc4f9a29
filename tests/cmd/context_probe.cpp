// Runs command-context operations in a process of its own, so that tests see what reaches the
// real standard streams:
//   context_probe hooks <label> <command>...   runHooks, then "error: …" and each "cause: …"
//   context_probe git                          the four Git queries, one "name=value" line each
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/context.h"

namespace {

using namespace brenvik;

int hooks(const std::string& label, const std::vector<std::string>& commands) {
  const core::Status outcome = cmd::runHooks(commands, label);
  if (outcome) return 0;
  std::fprintf(stderr, "error: %s\n", outcome.error().Message().c_str());
  for (const core::Error* cause = outcome.error().Cause(); cause != nullptr;
       cause = cause->Cause()) {
    std::fprintf(stderr, "cause: %s\n", cause->Message().c_str());
  }
  return 1;
}

int git() {
  std::printf("branch=%s\nsha=%s\nremote=%s\nuncommitted=%s\n", cmd::gitBranch().c_str(),
              cmd::gitCommitSHA().c_str(), cmd::gitRemoteURL().c_str(),
              cmd::hasUncommitted() ? "true" : "false");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "hooks") {
    return hooks(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  if (args.size() == 1 && args[0] == "git") return git();
  std::fprintf(stderr, "usage: context_probe hooks <label> <command>... | git\n");
  return 2;
}
