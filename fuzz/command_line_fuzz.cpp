// Command lines for the program's own command tree, one word per line of input. The commands'
// run operations are replaced by ones that only read their flags: the parser, the help, the
// completion and the suggestions run for real, nothing else does.

#include "check.h"
#include "cmd/command_tree.h"

using namespace brenvik;

namespace {

std::vector<std::string> words(const std::string& input) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    out.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

core::Status readFlags(cli::Command& command, const std::vector<std::string>&) {
  for (const auto& flag : command.Flags().All()) {
    if (flag->type == cli::FlagType::Bool) {
      fuzz::Require(command.Flags().GetBool(flag->name).has_value(), "a bool flag reads");
    } else {
      fuzz::Require(command.Flags().GetString(flag->name).has_value(), "a text flag reads");
    }
  }
  return {};
}

void neutralise(cli::Command& command) {
  if (command.Run) command.Run = readFlags;
  for (cli::Command* child : command.Commands()) neutralise(*child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto root = cmd::NewRootCommand();
  neutralise(*root);
  root->SetOut([](std::string_view) {});
  const core::Status outcome = root->Execute(words(fuzz::Text(data, size)));
  if (!outcome) fuzz::Require(!outcome.error().Message().empty(), "an error says something");
  return 0;
}
