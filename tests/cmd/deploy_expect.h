#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/deploy_fixture.h"

// What the deploy command tests expect to see, written once: the styled lines as plain text, the
// seconds of a success line, the history record field by field.
namespace brenvik::testing {

// A header: the title over a rule of its display width.
std::string HeaderLines(const std::string& title);
// A step line.
std::string StepLine(const std::string& text);

// The output with the seconds of its "… en <N>s → …" line replaced by "<N>", and N itself; no
// N when there is no such line.
struct Timed {
  std::string text;
  std::optional<long> seconds;
};
Timed WithoutSeconds(const std::string& output);

// The record's members are exactly `want`'s, plus "duration_seconds", which is returned (-1
// when it is not a whole number). "error_message" is compared unstyled, as the error line shows
// it.
long ExpectRecord(const core::JSON& record, const core::JSON& want);

// The record a run of `type` ("deploy" or "setup") of the fixture's environment should post,
// besides the duration; no "commit_sha" without `commit`.
core::JSON ExpectedRecord(const std::string& type, const std::string& status,
                          const std::optional<std::string>& commit);

// `text` as a styled block prints it: no carriage return before a line feed, no spaces at the
// end of a line (a block pads its lines to the widest).
std::string Unstyled(const std::string& text);

// The error the program printed last on standard error (after what Git printed there), without
// its "✖ " and final line feed, unstyled.
std::string ErrorText(const RunResult& result);

// The step lines printed for the connection to the fixture's account.
std::string ConnectLine(DeployFixture& fixture);

}  // namespace brenvik::testing
