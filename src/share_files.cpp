// Writes the files installed beside the program, read from its own command tree so that they
// always match it: the manual page and the bash, zsh and fish completion scripts, under
// OUTPUT_DIR as they go under share/:
//   man/man1/brenvik.1
//   bash-completion/completions/brenvik
//   zsh/site-functions/_brenvik
//   fish/vendor_completions.d/brenvik.fish
// Run by the build (cmake/install.cmake); never installed.
#include <cstdio>
#include <string>
#include <utility>

#include "cmd/command_tree.h"
#include "cmd/man_page.h"
#include "core/file.h"

namespace {

using namespace brenvik;

core::Status writeShareFile(const std::string& outputDir, const std::string& path,
                            const std::string& content) {
  const std::string file = core::JoinPath(outputDir, path);
  if (auto made = core::MkdirAll(file.substr(0, file.rfind('/')), 0755); !made) return made;
  return core::WriteFileAtomic(file, content, 0644);
}

// What `brenvik completion SHELL` prints.
core::Result<std::string> completionScript(const std::string& shell) {
  std::string script;
  const auto root = cmd::NewRootCommand();
  root->SetOut([&script](std::string_view text) { script += text; });
  if (auto printed = root->Execute({"completion", shell}); !printed) {
    return core::Fail(printed.error());
  }
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: share_files OUTPUT_DIR\n", stderr);
    return 2;
  }
  const std::string outputDir = argv[1];
  const std::pair<std::string, core::Result<std::string>> files[] = {
      {"man/man1/brenvik.1", cmd::ManPage()},
      {"bash-completion/completions/brenvik", completionScript("bash")},
      {"zsh/site-functions/_brenvik", completionScript("zsh")},
      {"fish/vendor_completions.d/brenvik.fish", completionScript("fish")},
  };
  for (const auto& [path, content] : files) {
    core::Status written =
        content ? writeShareFile(outputDir, path, *content) : core::Fail(content.error());
    if (!written) {
      std::fprintf(stderr, "share_files: %s: %s\n", path.c_str(),
                   written.error().Message().c_str());
      return 1;
    }
  }
  return 0;
}
