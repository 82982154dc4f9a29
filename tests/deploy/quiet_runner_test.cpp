/*
 * Runs commands through an OutputCapturer and, on failure, returns an error made of the inner
 * error's message plus the last lines of the command's output, with the inner error kept as its
 * Cause. lastLines cuts that tail, and the line limit falls back to 20. FixedCapturer answers
 * every command with the same output and status, and records what it was asked so the forwarded
 * command can be checked. On success nothing reaches stdout or stderr.
 */
#include "deploy/quiet_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvik::deploy {
namespace {

// For example, "one\ntwo\nthree\n\n" with n=2 drops its trailing line feeds, leaving three lines,
// and keeps "two\nthree". A larger n returns every line, and text made only of line feeds gives
// "".
TEST(LastLines, KeepsTheTailIgnoringTrailingLineFeeds) {
  struct Case {
    std::string text;
    int n;
    std::string want;
  };
  const Case cases[] = {
      {"one\ntwo\nthree\n\n", 2, "two\nthree"},
      {"one\ntwo\nthree\n\n", 5, "one\ntwo\nthree"},
      {"one\ntwo\nthree", 3, "one\ntwo\nthree"},
      {"one\r\ntwo\r\n", 1, "two\r"},  // only line feeds split lines
      {"\n\n\n", 4, ""},
      {"", 20, ""},
      {"\nlast", 1, "last"},
      {"\nlast", 2, "\nlast"},  // an empty first line still counts
      {"a\n\nb\n", 2, "\nb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lastLines(c.text, c.n), c.want) << ::testing::PrintToString(c.text) << " n=" << c.n;
  }
}

// Answers every command with a fixed output and outcome.
class FixedCapturer final : public OutputCapturer {
 public:
  FixedCapturer(std::string output, core::Status status)
      : output_(std::move(output)), status_(std::move(status)) {}
  CommandOutput RunOutput(const std::string& command) override {
    commands.push_back(command);
    return {output_, status_};
  }
  std::vector<std::string> commands;

 private:
  std::string output_;
  core::Status status_;
};

std::string numberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

const core::Error kExit1("Process exited with status 1");

TEST(QuietRunner, FailedCommandCarriesTheLastLinesAndStillUnwrapsToTheInnerError) {
  FixedCapturer inner(numberedLines(25), core::Fail(kExit1));
  QuietRunner quiet(inner);
  const core::Status st = quiet.Run("cd '/x' && false");
  ASSERT_FALSE(st);
  std::string want = "Process exited with status 1";
  for (int i = 6; i <= 25; ++i) want += "\nline " + std::to_string(i);
  EXPECT_EQ(st.error().Message(), want);
  // The Cause keeps the inner error, so callers can still unwrap to it.
  ASSERT_NE(st.error().Cause(), nullptr);
  EXPECT_EQ(st.error().Cause()->Message(), kExit1.Message());
  EXPECT_EQ(inner.commands, std::vector<std::string>{"cd '/x' && false"});
}

TEST(QuietRunner, LineLimitDefaultsTo20) {
  struct Case {
    int configured;
    int effective;
  };
  for (const Case c : {Case{5, 5}, Case{0, 20}, Case{-3, 20}, Case{1, 1}}) {
    FixedCapturer inner(numberedLines(30), core::Fail(kExit1));
    QuietRunner quiet(inner, c.configured);
    EXPECT_EQ(quiet.maxLines(), c.effective);
    const core::Status st = quiet.Run("x");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(),
              "Process exited with status 1\n" + lastLines(numberedLines(30), c.effective));
    EXPECT_TRUE(st.error().Message().ends_with("\nline 30"));
  }
}

TEST(QuietRunner, FailureWithoutOutputIsTheInnerErrorUnchanged) {
  // "\n\n" counts as no output, since its tail is empty, so the error comes back unwrapped and has
  // no Cause.
  for (const std::string output : {"", "\n\n"}) {
    FixedCapturer inner(output, core::Fail(kExit1));
    QuietRunner quiet(inner);
    const core::Status st = quiet.Run("x");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), kExit1.Message());
    EXPECT_EQ(st.error().Cause(), nullptr);
  }
}

// A successful command returns OK without echoing any of its output.
TEST(QuietRunner, SuccessPrintsNothing) {
  FixedCapturer inner("lots of\nremote chatter\n", {});
  QuietRunner quiet(inner);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(quiet.Run("composer install"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace brenvik::deploy
