#include "deploy/incremental.h"

#include <fmt/format.h>

#include "deploy/shell.h"
#include "deploy/static_deployer.h"

namespace brenvik::deploy {

std::string manifestPath(std::string_view docroot) {
  return remoteSibling(docroot, ".bv-deploy-manifest");
}

std::optional<PublishedState> ReadPublishedState(OutputReader& reader, std::string_view docroot) {
  // One round trip: the manifest, a NUL (never in its text), then the listing.
  auto read = reader.ReadOutput(fmt::format(
      "cat {} && printf '\\0' && {}", ShellQuote(manifestPath(docroot)), ListTreeCmd(docroot)));
  if (!read) return std::nullopt;
  const std::string_view output = *read;
  const auto end = output.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  auto manifest = ParseManifest(output.substr(0, end));
  auto listing = ParseTreeListing(output.substr(end + 1));
  if (!manifest || !listing) return std::nullopt;
  return PublishedState{*std::move(manifest), *std::move(listing)};
}

core::Status LinkStaging(Runner& ssh, InputRunner& input, std::string_view docroot,
                         const std::string& staging, const SyncPlan& plan) {
  const std::string t = ShellQuote(staging);
  // The spared entries stay in the document root through the swap: they are not staged.
  if (auto linked = ssh.Run(fmt::format(
          // "+", not ";": only then does a failed cp fail find.
          "mkdir {0} && find {1}/ -mindepth 1 -maxdepth 1{2} -exec sh -c 'cp -al \"$@\" \"$0\"' "
          "{0}/ {{}} +",
          t, ShellQuote(docroot), sparedFindClauses()));
      !linked) {
    return linked;
  }
  if (plan.remove.empty()) return {};
  std::string paths;
  for (const std::string& path : plan.remove) paths += "./" + path + '\0';
  return input.RunWithInput(fmt::format("cd {} && xargs -0 rm -rf --", t), paths);
}

bool StagingMatches(OutputReader& reader, const std::string& staging,
                    const std::vector<LocalEntry>& local) {
  auto read = reader.ReadOutput(ListTreeCmd(staging));
  if (!read) return false;
  auto listing = ParseTreeListing(*read);
  return listing && SameTree(*listing, local);
}

core::Status RecordManifest(IncrementalUpload& incremental, std::string_view docroot,
                            const std::vector<LocalEntry>& local) {
  auto read = incremental.Reader.ReadOutput(ListTreeCmd(docroot));
  if (!read) return core::Fail(read.error());
  auto listing = ParseTreeListing(*read);
  if (!listing) return core::Fail(core::Error("liste du docroot illisible"));
  const std::string m = ShellQuote(manifestPath(docroot));
  return incremental.Input.RunWithInput(fmt::format("cat > {0}.new && mv -f {0}.new {0}", m),
                                        FormatManifest(BuildManifest(*listing, local)));
}

}  // namespace brenvik::deploy
