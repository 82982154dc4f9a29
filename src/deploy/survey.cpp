#include "deploy/survey.h"

#include <fmt/format.h>

#include <charconv>
#include <ranges>
#include <span>

#include "deploy/private_dir.h"
#include "deploy/shell.h"

namespace brenvik::deploy {

namespace {

// The output is a sequence of NUL-terminated records: "E <private dir>", "R <resolved docroot>"
// when it exists, "F same" or "F other", "N <index> <resolved site>" for each other site, "M"
// then the manifest's text when there is one, "L" then the listing's records and "S <find's
// status>" when the document root exists.
std::string migrateEarlierLayout(std::string_view docroot) {
  const auto sibling = [&](std::string_view suffix) {
    return ShellQuote(remoteSibling(docroot, suffix));
  };
  // The manifest is kept: the next deploy stays a small one. The staging and old-content
  // siblings go once the private directory replaces them; what an earlier deploy could only set
  // aside ("<dir>.<pid>") goes whatever the layout, if it can.
  return fmt::format(
      "{{ P={manifest}; if [ -f \"$P\" ] && [ ! -e \"$E\"/{name} ]; then mv -f -- \"$P\" "
      "\"$E\"/{name}; fi; [ ! -e \"$P\" ] || wipe \"$P\"; "
      "if [ \"$F\" = same ]; then wipe {tmp}; wipe {old}; fi; "
      "for P in {tmp}.* {old}.* \"$E\"/{stagingName}.* \"$E\"/{oldName}.*; do "
      "[ ! -e \"$P\" ] || wipe \"$P\"; done; }} 2>/dev/null; ",
      fmt::arg("manifest", sibling(".bv-deploy-manifest")),
      fmt::arg("name", ShellQuote(kManifestName)), fmt::arg("tmp", sibling(".bv-deploy-tmp")),
      fmt::arg("old", sibling(".bv-deploy-old")), fmt::arg("stagingName", ShellQuote(kStagingName)),
      fmt::arg("oldName", ShellQuote(kOldName)));
}

std::string resolveSites(const std::vector<OtherSite>& others) {
  std::string text;
  for (std::size_t i = 0; i < others.size(); ++i) {
    text += fmt::format("printf 'N {} %s\\0' \"$(CDPATH= cd -- {} 2>/dev/null && pwd -P)\"; ", i,
                        ShellQuote(others[i].Directory));
  }
  return text;
}

std::optional<std::size_t> index(std::string_view text) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The survey with the listing's records, which end with find's status.
std::optional<ServerSurvey> listed(ServerSurvey survey, std::span<const std::string_view> records) {
  if (records.back() != "S 0") return survey;  // the listing failed: none
  std::string listing;
  for (const std::string_view record : records.first(records.size() - 1)) {
    listing.append(record);
    listing += '\0';
  }
  survey.listing = ParseTreeListing(listing);
  if (!survey.listing) return std::nullopt;
  return survey;
}

}  // namespace

std::string SurveyCmd(std::string_view docroot, const std::vector<OtherSite>& others,
                      const Spared& spared) {
  // The file systems are compared by their df line, the sizes aside: one mount point for both.
  return fmt::format(
      "{enter}{wipe}printf 'E %s\\0' \"$E\"; D={d}; "
      "R=$(CDPATH= cd -- \"$D\" 2>/dev/null && pwd -P) && printf 'R %s\\0' \"$R\"; "
      "X=${{R:-$D}}; while [ ! -d \"$X\" ]; do X=$(dirname -- \"$X\"); done; "
      "m() {{ df -P -- \"$1\" 2>/dev/null | awk 'NR > 1 {{ $2 = $3 = $4 = $5 = \"\"; print }}'; "
      "}}; "
      "F=other; [ -z \"$(m \"$E\")\" ] || [ \"$(m \"$E\")\" != \"$(m \"$X\")\" ] || F=same; "
      "printf 'F %s\\0' \"$F\"; {sites}{migrate}"
      "if [ -f \"$E\"/{manifest} ]; then printf 'M\\0'; cat \"$E\"/{manifest} 2>/dev/null; "
      "printf '\\0'; fi; "
      "if [ -d \"$D\" ]; then printf 'L\\0'; ({list}) 2>/dev/null; printf 'S %d\\0' $?; fi; "
      "exit 0",
      fmt::arg("enter", enterPrivateDir(docroot)), fmt::arg("wipe", defineWipe()),
      fmt::arg("d", ShellQuote(docroot)), fmt::arg("sites", resolveSites(others)),
      fmt::arg("migrate", migrateEarlierLayout(docroot)),
      fmt::arg("manifest", ShellQuote(kManifestName)),
      fmt::arg("list", ListTreeCmd(docroot, spared)));
}

std::optional<ServerSurvey> ParseSurvey(std::string_view output) {
  if (!output.empty() && !output.ends_with('\0')) return std::nullopt;
  std::vector<std::string_view> records;
  for (const auto piece : std::views::split(output, '\0'))
    records.emplace_back(piece.begin(), piece.end());
  if (!records.empty()) records.pop_back();  // after the last NUL

  ServerSurvey survey;
  bool placed = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string_view record = records[i];
    if (record.starts_with("E ")) {
      survey.privateDir = record.substr(2);
      placed = true;
    } else if (record.starts_with("R ")) {
      survey.resolvedDocroot = record.substr(2);
    } else if (record.starts_with("F ")) {
      survey.sameFileSystem = record == "F same";
    } else if (record.starts_with("N ")) {
      const std::string_view rest = record.substr(2);
      const auto space = rest.find(' ');
      const auto at = space == std::string_view::npos ? std::nullopt : index(rest.substr(0, space));
      if (!at) return std::nullopt;
      if (survey.resolvedSites.size() <= *at) survey.resolvedSites.resize(*at + 1);
      survey.resolvedSites[*at] = rest.substr(space + 1);
    } else if (record == "M" && i + 1 < records.size()) {
      survey.manifest = std::string(records[++i]);
    } else if (record == "L" && i + 1 < records.size() && records.back().starts_with("S ")) {
      return placed ? listed(survey, std::span(records).subspan(i + 1)) : std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  survey.listing.emplace();  // no document root: nothing published
  return placed ? std::optional(survey) : std::nullopt;
}

}  // namespace brenvik::deploy
