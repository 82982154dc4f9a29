// Remote commands against a real OpenSSH server.

#include <gtest/gtest.h>

#include "core/text.h"
#include "ssh_test_env.h"

namespace brenvik::ssh {
namespace {

using CommandsTest = ConnectedTest;

// Small pauses make the server send the pieces in this order.
constexpr const char* kInterleaved =
    "echo one; sleep 0.2; echo two >&2; sleep 0.2; echo three; sleep 0.2; echo four >&2";

TEST_F(CommandsTest, RunOutputKeepsBothStreamsInArrivalOrder) {
  const CommandOutput result = client->RunOutput(kInterleaved);
  EXPECT_TRUE(result.Status);
  EXPECT_EQ(result.Output, "one\ntwo\nthree\nfour\n");
}

TEST_F(CommandsTest, RunWritesToOurOwnStreams) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(client->Run(kInterleaved));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "two\nfour\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "one\nthree\n");
}

struct ExitCase {
  const char* command;
  const char* message;
  int status;
  const char* signal;
};

class ExitTextTest : public CommandsTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTextTest, FailuresCarryTheExitText) {
  const ExitCase& c = GetParam();
  const CommandOutput result = client->RunOutput(c.command);
  ASSERT_FALSE(result.Status);
  EXPECT_EQ(result.Status.error().Message(), c.message);
  const ExitError* exit = core::Find<ExitError>(result.Status.error());
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->Status, c.status);
  EXPECT_EQ(exit->Signal, c.signal);
  EXPECT_EQ(result.Output, "before\n");
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ExitTextTest,
    ::testing::Values(ExitCase{"echo before; exit 3", "Process exited with status 3", 3, ""},
                      ExitCase{"echo before; kill -TERM $$",
                               "Process exited with status 143 from signal TERM", 143, "TERM"},
                      ExitCase{"echo before; kill -KILL $$",
                               "Process exited with status 137 from signal KILL", 137, "KILL"}));

TEST_F(CommandsTest, EveryCallAfterAFailedOneStillWorks) {
  EXPECT_FALSE(client->Run("exit 1"));
  EXPECT_FALSE(client->RunOutput("no-such-command-here").Status);
  const CommandOutput after = client->RunOutput("echo still here");
  EXPECT_TRUE(after.Status);
  EXPECT_EQ(after.Output, "still here\n");
}

// Feeds a text in chunks of at most `chunk` bytes.
class TextReader : public Reader {
 public:
  TextReader(std::string text, std::size_t chunk) : text_(std::move(text)), chunk_(chunk) {}
  core::Result<std::size_t> Read(std::span<char> buffer) override {
    const std::size_t n = std::min({buffer.size(), chunk_, text_.size() - offset_});
    std::copy_n(text_.data() + offset_, n, buffer.data());
    offset_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t chunk_;
  std::size_t offset_ = 0;
};

TEST_F(CommandsTest, RunWithStdinDeliversTheWholeStream) {
  // Several times the server's window, in odd-sized pieces.
  std::string data;
  for (int i = 0; data.size() < 5'000'000; ++i) data += fmt::format("line {}\n", i);
  const std::string target = server.workDir() + "/received";
  TextReader input(data, 100'000);
  ASSERT_TRUE(client->RunWithStdin("cat > " + core::ShellQuote(target), input));
  EXPECT_EQ(testing::ReadFile(target), data);
}

TEST_F(CommandsTest, RunWithStdinAddsTheTrimmedOutputToItsError) {
  TextReader silent("", 1);
  auto quiet = client->RunWithStdin("exit 4", silent);
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().Message(), "Process exited with status 4");

  TextReader input("ignored", 1);
  auto loud =
      client->RunWithStdin("printf '  \\n\\n  it broke\\n  badly \\n\\n' >&2; exit 2", input);
  ASSERT_FALSE(loud);
  EXPECT_EQ(loud.error().Message(), "Process exited with status 2\nit broke\n  badly");
  ASSERT_NE(core::Find<ExitError>(loud.error()), nullptr);
  EXPECT_EQ(core::Find<ExitError>(loud.error())->Status, 2);

  TextReader fine("x", 1);
  EXPECT_TRUE(client->RunWithStdin("cat >/dev/null; echo done", fine));
}

class FailingReader : public Reader {
 public:
  core::Result<std::size_t> Read(std::span<char>) override {
    return core::Fail(core::Error("source en panne"));
  }
};

TEST_F(CommandsTest, RunWithStdinReportsItsSourcesFailure) {
  FailingReader broken;
  auto status = client->RunWithStdin("cat >/dev/null", broken);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "source en panne");
}

class StringWriter : public Writer {
 public:
  core::Status Write(std::string_view data) override {
    text.append(data);
    return {};
  }
  std::string text;
};

TEST_F(CommandsTest, StreamOutputAndLargeOutputs) {
  StringWriter writer;
  ASSERT_TRUE(client->StreamOutput(kInterleaved, writer));
  EXPECT_EQ(writer.text, "one\ntwo\nthree\nfour\n");

  const CommandOutput whole = client->RunOutput("head -c 1000000 /dev/zero");
  EXPECT_TRUE(whole.Status);
  EXPECT_EQ(whole.Output, std::string(1'000'000, '\0'));
}

// A command may print without end; only its last lines are ever shown: its last MiB is kept,
// from the start of a line, under a line that says the rest was cut.
TEST_F(CommandsTest, OnlyTheLastMebibyteOfOutputIsKept) {
  const std::string mark = "[… début de la sortie coupé : seul le dernier Mio est gardé]\n";
  const CommandOutput lines = client->RunOutput("seq 1 3000000; exit 5");
  EXPECT_FALSE(lines.Status);
  ASSERT_TRUE(lines.Output.starts_with(mark)) << lines.Output.substr(0, 100);
  std::string printed;
  for (int i = 1; i <= 3'000'000; ++i) printed += std::to_string(i) + "\n";
  const std::string kept = lines.Output.substr(mark.size());
  EXPECT_LE(kept.size(), 1u << 20);
  EXPECT_GT(kept.size(), (1u << 20) - 10);
  ASSERT_TRUE(printed.ends_with(kept));
  EXPECT_EQ(printed[printed.size() - kept.size() - 1], '\n');  // whole lines only

  // One endless line: its end.
  const CommandOutput line = client->RunOutput("head -c 3000000 /dev/zero | tr '\\0' x");
  EXPECT_TRUE(line.Status);
  EXPECT_EQ(line.Output, mark + std::string(1u << 20, 'x'));

  TextReader input("", 1);
  auto failed = client->RunWithStdin("seq 1 3000000 >&2; exit 3", input);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("Process exited with status 3\n" + mark));
  EXPECT_LE(failed.error().Message().size(), (1u << 20) + 200);
}

TEST_F(CommandsTest, TailQuotesItsPath) {
  const std::string path = server.workDir() + "/it's a $HOME log";
  testing::WriteFile(path, "1\n2\n3\n4\n5\n");
  ::testing::internal::CaptureStdout();
  auto status = client->Tail(path, 2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "4\n5\n");
  EXPECT_TRUE(status) << status.error().Message();
}

TEST_F(CommandsTest, ALostConnectionFailsInsteadOfHanging) {
  server.stop();
  EXPECT_FALSE(client->Run("true"));
  EXPECT_FALSE(client->RunOutput("true").Status);
}

TEST_F(CommandsTest, ClosedClientFails) {
  client->Close();
  auto status = client->Run("true");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "connexion SSH fermée");
}

}  // namespace
}  // namespace brenvik::ssh
