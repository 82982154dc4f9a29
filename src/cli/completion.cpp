/*
 * Generates shell completion scripts and answers the completion requests those scripts make. Each
 * kShells entry becomes a `completion` sub-command that prints its script, filled in by fillIn
 * with the program's name. When the user presses Tab, the script calls the program back through
 * the hidden request command, passing the words typed so far and then the word under the cursor
 * behind kCurrentWordMark. That command strips the mark and calls Complete, which finds the
 * command the words name, uses readFlagUse to see which of its flags are given, and returns flag
 * or sub-command candidates as "name\tdescription" lines for the script to split.
 */
#include <cctype>
#include <set>

#include "cli/builtin_commands.h"
#include "cli/command.h"

namespace brenvik::cli {

namespace {

// The word under the cursor reaches the request command behind this prefix, so that an empty
// word stays an argument in every shell.
constexpr char kCurrentWordMark = ':';
// fillIn puts this name in place of @REQUEST@ in every script, and NewCompleteRequestCommand uses
// it as the request command's Use, so both sides use the same word.
constexpr const char* kRequestCommand = "__complete";

// The words before the cursor and the marked current word are passed to the program, and only the
// text before each line's tab is kept as a reply. A program typed as "~/..." is expanded against
// $HOME, because COMP_WORDS holds it unexpanded.
constexpr const char* kBashScript = R"(# bash completion for @NAME@
# Load it with:  source <(@NAME@ completion bash)

@FUNC@() {
    local program=${COMP_WORDS[0]} line
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    COMPREPLY=()
    while IFS= read -r line; do
        [[ -n $line ]] && COMPREPLY+=("${line%%$'\t'*}")
    done < <("$program" @REQUEST@ "${COMP_WORDS[@]:1:COMP_CWORD-1}" ":${COMP_WORDS[COMP_CWORD]}" 2>/dev/null)
}

complete -F @FUNC@ @NAME@
)";

// Colons in names are escaped because _describe splits each entry at its first ':' into name and
// description. A line with no tab gets an empty description. When the file is autoloaded as
// _@NAME@ from $fpath, the last block runs the function directly; when sourced, it registers it
// with compdef.
constexpr const char* kZshScript = R"(#compdef @NAME@
# zsh completion for @NAME@
# Load it with:  source <(@NAME@ completion zsh)   (after compinit)
# or save it as _@NAME@ in a directory of $fpath.

@FUNC@() {
    local program=${words[1]} line name description
    local -a candidates
    for line in "${(@f)$("$program" @REQUEST@ "${(@Q)words[2,CURRENT-1]}" ":${(Q)words[CURRENT]}" 2>/dev/null)}"; do
        [[ -z $line ]] && continue
        name=${line%%$'\t'*}
        description=${line#*$'\t'}
        [[ $description == "$line" ]] && description=
        candidates+=("${name//:/\\:}${description:+:$description}")
    done
    (( ${#candidates} )) || return 1
    _describe -t commands '@NAME@' candidates
}

if [[ $funcstack[1] == _@NAME@ ]]; then
    @FUNC@ "$@"
else
    compdef @FUNC@ @NAME@
fi
)";

// commandline -opc yields the tokens before the cursor with the program first, and -ct the token
// being typed. The -f option turns off file-name completion for the program.
constexpr const char* kFishScript = R"(# fish completion for @NAME@
# Load it with:  @NAME@ completion fish | source

function @FUNC@
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    $words[1] @REQUEST@ $words[2..-1] ":$current" 2>/dev/null
end

complete -c @NAME@ -f -a '(@FUNC@)'
)";

// Only elements that end before the cursor are passed as typed words. A candidate with no
// description gets its own name as the tooltip.
constexpr const char* kPowerShellScript = R"(# powershell completion for @NAME@
# Load it with:  @NAME@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@NAME@' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $elements = @($commandAst.CommandElements)
    $program = $elements[0].Extent.Text
    $words = @($elements | Select-Object -Skip 1 |
        Where-Object { $_.Extent.EndOffset -lt $cursorPosition } |
        ForEach-Object { $_.Extent.Text })
    & $program @REQUEST@ @words ":$wordToComplete" 2>$null | ForEach-Object {
        $name, $description = $_ -split "`t", 2
        if (-not $description) { $description = $name }
        [System.Management.Automation.CompletionResult]::new($name, $name, 'ParameterValue', $description)
    }
}
)";

// One `completion` sub-command per entry: its Use, the script it prints, and the load instructions
// that go into its Long. Both texts contain @NAME@ placeholders.
struct Shell {
  const char* name;
  const char* script;
  const char* howToLoad;
};

constexpr Shell kShells[] = {
    {"bash", kBashScript,
     "To load completions in the current shell session:\n\n"
     "\tsource <(@NAME@ completion bash)\n\n"
     "To load them in every new session, run once:\n\n"
     "\t@NAME@ completion bash > /etc/bash_completion.d/@NAME@\n"},
    {"zsh", kZshScript,
     "Completion must be enabled in zsh first (autoload -U compinit; compinit in ~/.zshrc).\n\n"
     "To load completions in the current shell session:\n\n"
     "\tsource <(@NAME@ completion zsh)\n\n"
     "To load them in every new session, run once:\n\n"
     "\t@NAME@ completion zsh > \"${fpath[1]}/_@NAME@\"\n"},
    {"fish", kFishScript,
     "To load completions in the current shell session:\n\n"
     "\t@NAME@ completion fish | source\n\n"
     "To load them in every new session, run once:\n\n"
     "\t@NAME@ completion fish > ~/.config/fish/completions/@NAME@.fish\n"},
    {"powershell", kPowerShellScript,
     "To load completions in the current shell session:\n\n"
     "\t@NAME@ completion powershell | Out-String | Invoke-Expression\n\n"
     "To load them in every new session, add that line to your PowerShell profile.\n"},
};

// Searching resumes after the inserted text, so a replacement that itself contains `from` is not
// scanned again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Builds the shell function name by replacing every non-alphanumeric character with '_', so that
// it is a valid identifier: for the program "my-app" it becomes "__my_app_complete".
std::string fillIn(std::string_view text, const std::string& program) {
  std::string function = "__" + program + "_complete";
  for (char& c : function) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  std::string out = replaceAll(std::string(text), "@NAME@", program);
  out = replaceAll(std::move(out), "@FUNC@", function);
  return replaceAll(std::move(out), "@REQUEST@", kRequestCommand);
}

// What the words after a command's name say about its flags: which are already given, which
// words are not flags, and whether the last word is a flag still waiting for its value.
struct FlagUse {
  // Long names of the flags already present, so they are not offered again.
  std::set<std::string> given;
  // Positional words, including every word after "--".
  std::vector<std::string> words;
  // True only when the last word is a string flag whose value has not been typed yet.
  bool awaitingValue = false;
};

// Follows the same word rules as FlagSet::Parse but never fails: unknown flags are skipped instead
// of raising errors.
FlagUse readFlagUse(const FlagSet& flags, const std::vector<std::string>& args) {
  FlagUse use;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Reset on every word, so only the last one decides the final value.
    use.awaitingValue = false;
    if (arg == "--") {
      use.words.insert(use.words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                       args.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      use.words.push_back(arg);
      continue;
    }
    // The flag whose value may be the next word: "--name" or the last letter of "-abc".
    const Flag* valueFlag = nullptr;
    if (arg[1] == '-') {
      const auto eq = arg.find('=');
      // For "--env=x", eq is 5 and the name is "env". Without '=', eq is npos, and npos - 2 is a
      // huge count, so substr takes the rest of the word.
      const Flag* flag = flags.Lookup(std::string_view(arg).substr(2, eq - 2));
      if (flag != nullptr) use.given.insert(flag->name);
      if (flag != nullptr && eq == std::string::npos) valueFlag = flag;
    } else {
      // Letters are read until the first unknown one. A string shorthand takes the rest of the
      // word as its value, so later letters are not flags; only as the word's last letter does it
      // wait for the next word.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const Flag* flag = flags.LookupShorthand(arg[k]);
        if (flag == nullptr) break;
        use.given.insert(flag->name);
        if (flag->type == FlagType::String) {
          if (k + 1 == arg.size()) valueFlag = flag;
          break;
        }
      }
    }
    // Bool flags never take the next word. A string flag either consumes the following word as its
    // value or, at the end, leaves the cursor word as that value.
    if (valueFlag != nullptr && valueFlag->type == FlagType::String) {
      if (i + 1 < args.size()) {
        ++i;
      } else {
        use.awaitingValue = true;
      }
    }
  }
  return use;
}

// Once the current word contains '=', a value is being typed, so nothing is offered. Local flags
// come before inherited ones, and flags already given are skipped. Long forms match by prefix:
// "--e" offers "--env\tTarget environment". For exactly "-", both every long form and every
// shorthand are offered.
std::vector<std::string> flagCandidates(Command& command, const FlagUse& use,
                                        const std::string& current) {
  std::vector<std::string> out;
  if (current.find('=') != std::string::npos) return out;
  std::vector<const Flag*> flags = command.LocalFlags();
  for (const Flag* flag : command.InheritedFlags()) flags.push_back(flag);
  for (const Flag* flag : flags) {
    if (use.given.contains(flag->name)) continue;
    if (("--" + flag->name).starts_with(current))
      out.push_back("--" + flag->name + "\t" + flag->usage);
    if (current == "-" && !flag->shorthand.empty()) {
      out.push_back("-" + flag->shorthand + "\t" + flag->usage);
    }
  }
  return out;
}

// Children that are available and whose name starts with the current word, in the name order of
// Commands().
std::vector<std::string> commandCandidates(const Command& parent, const std::string& current) {
  std::vector<std::string> out;
  for (const Command* child : parent.Commands()) {
    if (child->IsAvailable() && child->Name().starts_with(current)) {
      out.push_back(child->Name() + "\t" + child->Short);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> Complete(Command& root, std::vector<std::string> words) {
  root.prepare();
  // The last word is the one under the cursor. With no words at all it is empty, and every
  // candidate matches it.
  const std::string current = words.empty() ? "" : words.back();
  if (!words.empty()) words.pop_back();
  auto found = root.Find(words);
  // A word that names no command yields nothing. Commands that take their words unparsed, the
  // request command among them, get no candidates.
  if (!found || found->command->DisableFlagParsing) return {};
  Command& command = *found->command;
  const FlagUse use = readFlagUse(command.Flags(), found->args);
  // Nothing is offered while a string flag waits for its value, so command names are not suggested
  // as values.
  if (use.awaitingValue) return {};
  if (current.starts_with("-")) return flagCandidates(command, use, current);
  // The help command's words name a command path. For "help deploy s", Find(["deploy"]) is run and
  // deploy's children starting with "s" are offered.
  if (&command == root.helpCommand_) {
    auto topic = root.Find(use.words);
    return topic ? commandCandidates(*topic->command, current) : std::vector<std::string>{};
  }
  // Leftover words mean the command already has positional arguments, so sub-command names no
  // longer apply.
  if (!use.words.empty()) return {};
  return commandCandidates(command, current);
}

namespace builtin {

// The program name is read from the root once, here, and captured by each shell's run operation.
std::unique_ptr<Command> NewCompletionCommand(Command& root) {
  const std::string program = root.Name();
  auto completion = std::make_unique<Command>();
  completion->Use = "completion";
  completion->Short = "Generate the autocompletion script for the specified shell";
  completion->Long = fillIn(
      "Generate the autocompletion script for @NAME@ for the given shell.\n"
      "See the help of each sub-command for how to load it.",
      program);
  for (const Shell& shell : kShells) {
    auto command = std::make_unique<Command>();
    command->Use = shell.name;
    command->Short = std::string("Generate the autocompletion script for ") + shell.name;
    command->Long = command->Short + ".\n\n" + fillIn(shell.howToLoad, program);
    // The script is filled in only when asked for, not on every start of the program.
    command->Run = [script = shell.script, program](
                       Command& self, const std::vector<std::string>&) -> core::Status {
      // Print sends the script to the root's writer, so SetOut captures it as well.
      self.Print(fillIn(script, program));
      return {};
    };
    completion->AddCommand(std::move(command));
  }
  return completion;
}

// DisableFlagParsing lets typed flags such as "--e" reach Run as plain words instead of being
// parsed as flags of this command. Hidden keeps it out of help and of its own candidates. `root`
// is captured by reference, so it must outlive this command.
std::unique_ptr<Command> NewCompleteRequestCommand(Command& root) {
  auto request = std::make_unique<Command>();
  request->Use = kRequestCommand;
  request->Short = "List completion candidates for the shell scripts";
  request->Hidden = true;
  request->DisableFlagParsing = true;
  request->Run = [&root](Command& self, const std::vector<std::string>& args) -> core::Status {
    std::vector<std::string> words = args;
    // Only the last word carries the mark: ["deploy", ":--e"] becomes ["deploy", "--e"], and ":"
    // alone becomes an empty current word.
    if (!words.empty() && words.back().starts_with(kCurrentWordMark)) words.back().erase(0, 1);
    std::string out;
    for (const auto& candidate : Complete(root, std::move(words))) out += candidate + "\n";
    self.Print(out);
    return {};
  };
  return request;
}

}  // namespace builtin

}  // namespace brenvik::cli
