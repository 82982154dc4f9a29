#include "deploy/incremental.h"

#include <fmt/format.h>

#include "deploy/shell.h"

namespace brenvik::deploy {

namespace {

// `base` followed by a level ("" for the document root itself), for the shell.
std::string atLevel(std::string_view base, std::string_view level) {
  return level.empty() ? std::string(base) : std::string(base) + "/" + ShellQuote(level);
}

}  // namespace

core::Status LinkStaging(Runner& ssh, InputRunner& input, std::string_view docroot,
                         const std::string& staging, const std::string& privateDir,
                         const Spared& spared, const SyncPlan& plan) {
  // The spared entries stay in the document root through the swap: they are not staged. A level
  // leading to a nested site gets a directory of its own, filled like the top.
  std::string link =
      fmt::format("T={}; D={}; mkdir \"$T\"", ShellQuote(staging), ShellQuote(docroot));
  for (const std::string& level : spared.Levels()) {
    const std::string from = atLevel("\"$D\"", level), to = atLevel("\"$T\"", level);
    // "+", not ";": only then does a failed cp fail find.
    const std::string copy = fmt::format(
        "find {0}/ -mindepth 1 -maxdepth 1{2} -exec sh -c 'cp -al \"$@\" \"$0\"' {1}/ {{}} +", from,
        to, spared.FindClauses(level));
    link += level.empty() ? " && " + copy
                          : fmt::format(
                                " && {{ [ ! -d {0} ] || [ -L {0} ] || {{ mkdir -p {1} && {2}; "
                                "}}; }}",
                                from, to, copy);
  }
  if (auto linked = ssh.Run(link); !linked) return linked;
  if (plan.remove.empty()) return {};
  std::string paths;
  for (const std::string& path : plan.remove) paths += "./" + path + '\0';
  // The copy's directories are its own (only files are links): a read-only one copied from the
  // site is made writable to remove what it holds.
  return input.RunWithInput(
      fmt::format("L={0}/remove; cat > \"$L\" && cd {1} && {{ xargs -0 rm -rf -- < \"$L\" "
                  "2>/dev/null || {{ find . -type d ! -perm -u+w -exec chmod u+w {{}} + && "
                  "xargs -0 rm -rf -- < \"$L\"; }}; }}; s=$?; rm -f \"$L\"; exit $s",
                  ShellQuote(privateDir), ShellQuote(staging)),
      paths);
}

core::Result<bool> StagingMatches(OutputReader& reader, const std::string& staging,
                                  const Spared& spared, const std::vector<LocalEntry>& local) {
  auto read = reader.ReadOutput(ListTreeCmd(staging, spared));
  if (!read) return core::Fail(read.error());
  auto listing = ParseTreeListing(*read);
  return listing && SameTree(*listing, local);
}

core::Status RecordManifest(IncrementalUpload& incremental, std::string_view docroot,
                            const Spared& spared, const std::string& manifest,
                            const std::vector<LocalEntry>& local) {
  auto read = incremental.Reader.ReadOutput(ListTreeCmd(docroot, spared));
  if (!read) return core::Fail(read.error());
  auto listing = ParseTreeListing(*read);
  if (!listing) return core::Fail(core::Error("liste du docroot illisible"));
  const std::string m = ShellQuote(manifest);
  return incremental.Input.RunWithInput(fmt::format("cat > {0}.new && mv -f {0}.new {0}", m),
                                        FormatManifest(BuildManifest(*listing, local)));
}

}  // namespace brenvik::deploy
