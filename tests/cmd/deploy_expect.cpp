/*
 * Builds the plain-text expectations that the deploy command tests compare against: step and
 * header lines, output with the success line's seconds masked, the error cut from the end of
 * standard error, and the history record checked member by member. Unstyled removes the trailing
 * spaces and carriage returns that a styled block adds, and both ExpectRecord and ErrorText pass
 * text through it before comparing.
 */
#include "deploy_expect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "core/text.h"

namespace brenvik::testing {

std::string HeaderLines(const std::string& title) {
  std::string rule;
  // Adds one "─" per display column, not per byte, so "é" in a title adds one rule character even
  // though it takes two bytes.
  for (std::size_t i = 0; i < core::DisplayWidth(title); ++i) rule += "─";
  return title + "\n" + rule + "\n";
}

std::string StepLine(const std::string& text) { return "  → " + text + "\n"; }

Timed WithoutSeconds(const std::string& output) {
  static const std::regex kSeconds(" en ([0-9]+)s → ");
  std::smatch match;
  // With no " en Ns → " in the output, the text comes back whole and seconds stays empty. For
  // example, "OK en 12s → site" becomes "OK en <N>s → site" with seconds 12.
  if (!std::regex_search(output, match, kSeconds)) return {output, std::nullopt};
  const long seconds = std::stol(match[1].str());
  return {match.prefix().str() + " en <N>s → " + match.suffix().str(), seconds};
}

long ExpectRecord(const core::JSON& record, const core::JSON& want) {
  core::JSON rest = record;
  EXPECT_TRUE(rest.contains("duration_seconds")) << record.dump();
  const core::JSON duration = rest.value("duration_seconds", core::JSON());
  rest.erase("duration_seconds");
  if (rest.contains("error_message") && rest["error_message"].is_string()) {
    rest["error_message"] = Unstyled(rest["error_message"].get<std::string>());
  }
  // Member order is the sender's business.
  EXPECT_EQ(nlohmann::json::parse(rest.dump()), nlohmann::json::parse(want.dump()))
      << record.dump();
  EXPECT_TRUE(duration.is_number_integer()) << record.dump();
  return duration.is_number_integer() ? duration.get<long>() : -1;
}

std::string Unstyled(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    out += line + "\n";
  }
  // getline lets each line be re-ended with "\n", so the last one is dropped when the input had
  // none. For example, "a \r\nb" gives "a\nb".
  if (!text.ends_with('\n') && !out.empty()) out.pop_back();
  return out;
}

std::string ErrorText(const RunResult& result) {
  const std::string mark = "✖ ";
  std::size_t start = result.err.rfind("\n" + mark);
  // The last "\n✖ " marks where the program's error starts, after whatever Git wrote. Without one,
  // the error must start at position 0, which the next check verifies.
  start = start == std::string::npos ? 0 : start + 1;
  EXPECT_TRUE(result.err.compare(start, mark.size(), mark) == 0) << result.err;
  EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
  // std::min keeps substr in range when standard error is shorter than the mark.
  std::string error = Unstyled(result.err.substr(std::min(start + mark.size(), result.err.size())));
  if (error.ends_with('\n')) error.pop_back();
  return error;
}

core::JSON ExpectedRecord(const std::string& type, const std::string& status,
                          const std::optional<std::string>& commit) {
  core::JSON record = {{"service_uuid", DeployFixture::kService},
                       {"domain", DeployFixture::kDomain},
                       {"environment", "production"},
                       {"branch", "main"},
                       {"type", type},
                       {"status", status}};
  if (commit) record["commit_sha"] = *commit;
  return record;
}

std::string ConnectLine(DeployFixture& fixture) {
  return StepLine("Connexion SSH → " + fixture.Account().host() + ":" +
                  std::to_string(fixture.Account().port()));
}

}  // namespace brenvik::testing
