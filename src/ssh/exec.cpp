// Remote commands: one channel per call, output taken in arrival order by the thread that owns
// the session, standard input fed within the server's window.

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/text.h"
#include "ssh/client.h"
#include "ssh/connection.h"
#include "ssh/libraries.h"

namespace brenvik::ssh {

namespace {

// Up to 256 KiB of standard input is read at a time and written out within the channel's window.
constexpr std::size_t kInputChunk = 256 * 1024;
// The fallback text when the library reports no error of its own for a broken session or channel.
constexpr std::string_view kSessionBroken = "session SSH interrompue";

// Receives a command's output as it arrives, both streams on the one thread of the session, so
// chunks never mix and need no lock.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view data, bool isStderr) = 0;
};

// Flushing after each chunk lets the user see output as it arrives rather than when the C
// library's buffer fills.
class TerminalSink : public OutputSink {
 public:
  void Write(std::string_view data, bool isStderr) override {
    std::FILE* stream = isStderr ? stderr : stdout;
    std::fwrite(data.data(), 1, data.size(), stream);
    std::fflush(stream);
  }
};

// Only the last lines of a command's output are ever shown, and a command may print without
// end: the last kKeptOutput bytes are kept, the rest dropped as it goes.
constexpr std::size_t kKeptOutput = std::size_t{1} << 20;
constexpr std::string_view kCutMark =
    "[… début de la sortie coupé : seul le dernier Mio est gardé]";

// Example with the 1 MiB limit: appends add up until more than 2 MiB is held, then all but the
// last 1 MiB is dropped, so each byte is moved about once.
class TailSink : public OutputSink {
 public:
  // Dropping only once twice the limit is held keeps the copying linear.
  void Write(std::string_view data, bool) override {
    kept_.append(data);
    if (kept_.size() > 2 * kKeptOutput) dropFront();
  }

  // What was kept. After a cut it starts at the beginning of a line, under a line that says so.
  std::string Take() {
    // Trims to the last 1 MiB if more is still held, then moves the text out, so Take is meant to
    // be called once.
    if (kept_.size() > kKeptOutput) dropFront();
    if (!cut_) return std::move(kept_);
    std::string_view tail = kept_;
    // The first line after a cut is usually partial, so everything through the first newline goes.
    // If that newline is the last byte, the text is kept whole; "ial line\nfull line\n" gives
    // "full line\n" under the mark.
    if (const auto feed = tail.find('\n');
        feed != std::string_view::npos && feed + 1 < tail.size()) {
      tail.remove_prefix(feed + 1);
    }
    return fmt::format("{}\n{}", kCutMark, tail);
  }

 private:
  void dropFront() {
    kept_.erase(0, kept_.size() - kKeptOutput);
    cut_ = true;
  }

  std::string kept_;
  bool cut_ = false;
};

// Stops writing after the writer's first failure and keeps that failure.
class WriterSink : public OutputSink {
 public:
  explicit WriterSink(Writer& writer) : writer_(writer) {}
  // After the first failed write, the rest of the output is dropped and `failure` is kept. The
  // command still runs to its end, and StreamOutput returns the failure only if the command itself
  // succeeded.
  void Write(std::string_view data, bool) override {
    if (failure) return;
    if (auto written = writer_.Write(data); !written) failure = written.error();
  }
  std::optional<core::Error> failure;

 private:
  Writer& writer_;
};

// Filled by the callbacks below while exchange polls. `closed` ends that loop, and outcome reads
// the other fields afterwards.
struct ChannelState {
  OutputSink& sink;
  std::optional<int> exitStatus;
  std::optional<std::string> exitSignal;
  std::string exitMessage;
  bool closed = false;
};

// Returning `len` tells libssh the whole chunk was consumed, so nothing is handed over again.
int onData(ssh_session, ssh_channel, void* data, uint32_t len, int isStderr, void* user) {
  static_cast<ChannelState*>(user)->sink.Write(
      std::string_view(static_cast<const char*>(data), len), isStderr != 0);
  return static_cast<int>(len);
}

void onExitStatus(ssh_session, ssh_channel, int status, void* user) {
  static_cast<ChannelState*>(user)->exitStatus = status;
}

// A null signal name becomes "", so exitSignal is still set and outcome still treats the command
// as ended by a signal.
void onExitSignal(ssh_session, ssh_channel, const char* signal, int, const char* message,
                  const char*, void* user) {
  auto* state = static_cast<ChannelState*>(user);
  state->exitSignal = signal != nullptr ? signal : "";
  state->exitMessage = message != nullptr ? message : "";
}

void onClose(ssh_session, ssh_channel, void* user) {
  static_cast<ChannelState*>(user)->closed = true;
}

// Names outside the table give 0, so such a signal is reported with status 128; "TERM" gives 15
// and a status of 143.
int signalNumber(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, int>, 13> kSignals = {{
      {"ABRT", 6},
      {"ALRM", 14},
      {"FPE", 8},
      {"HUP", 1},
      {"ILL", 4},
      {"INT", 2},
      {"KILL", 9},
      {"PIPE", 13},
      {"QUIT", 3},
      {"SEGV", 11},
      {"TERM", 15},
      {"USR1", 10},
      {"USR2", 12},
  }};
  for (const auto& [signal, number] : kSignals) {
    if (signal == name) return number;
  }
  return 0;
}

// The ExitError travels as the error's payload, so callers can get at the status with core::Find;
// e.g. {143, "TERM", ""} gives "Process exited with status 143 from signal TERM".
core::Error exitError(ExitError exit) {
  std::string message = fmt::format("Process exited with status {}", exit.Status);
  if (!exit.Signal.empty()) message += fmt::format(" from signal {}", exit.Signal);
  if (!exit.Message.empty()) message += fmt::format(". Reason was: {}", exit.Message);
  return core::Error::WithPayload(std::move(message), std::move(exit));
}

// An empty optional never compares equal to 0, so a missing status falls through. An exit status
// wins over a signal, and a channel that closed with neither is an error of its own.
core::Status outcome(const ChannelState& state) {
  if (state.exitStatus == 0) return {};
  if (state.exitStatus) return core::Fail(exitError({*state.exitStatus, "", ""}));
  if (state.exitSignal) {
    return core::Fail(
        exitError({128 + signalNumber(*state.exitSignal), *state.exitSignal, state.exitMessage}));
  }
  return core::Fail(core::Error("wait: remote command exited without exit status or exit signal"));
}

// True once the session is closed, cleanly or on error.
bool connectionLost(ssh_session session) {
  return (libssh().ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

// Feeds `input` to the channel and takes in what the server sends until it closes the channel.
// The stream's own failure, if any, is left in `inputError`.
core::Status exchange(ssh_session session, ssh_channel channel, ChannelState& state, Reader* input,
                      std::optional<core::Error>& inputError) {
  EventHandle event(libssh().ssh_event_new());
  if (!event || libssh().ssh_event_add_session(event.get(), session) != SSH_OK) {
    return core::Fail(core::Error("boucle d'événements SSH impossible à créer"));
  }
  // Without input there is no buffer, and EOF is sent at once so the command does not wait on its
  // standard input.
  std::vector<char> buffer(input != nullptr ? kInputChunk : 0);
  std::size_t offset = 0;
  std::size_t pending = 0;
  bool inputDone = input == nullptr;
  if (inputDone) libssh().ssh_channel_send_eof(channel);
  core::Status result;
  while (!state.closed) {
    // A new chunk is read only when the last one has been written entirely. A failed read is kept
    // in inputError and, like a read of 0 bytes, ends the input with EOF.
    if (!inputDone && pending == 0) {
      auto n = input->Read(buffer);
      if (!n) inputError = n.error();
      if (!n || *n == 0) {
        libssh().ssh_channel_send_eof(channel);
        inputDone = true;
        continue;
      }
      offset = 0;
      pending = *n;
    }
    // Example: 262,144 bytes pending and a window of 65,536 writes 65,536, leaving offset at
    // 65,536 and 196,608 pending. Once input is done the window is taken as 0, so no more writes
    // are attempted.
    const std::uint32_t window = inputDone ? 0 : libssh().ssh_channel_window_size(channel);
    if (window > 0) {
      const int written = libssh().ssh_channel_write(
          channel, buffer.data() + offset,
          static_cast<std::uint32_t>(std::min<std::size_t>(pending, window)));
      if (written == SSH_ERROR) {
        // The server may have closed the channel already; what it reported decides.
        inputDone = true;
      } else {
        offset += static_cast<std::size_t>(written);
        pending -= static_cast<std::size_t>(written);
      }
    }
    // With room in the window the poll does not wait, so writing continues while incoming data is
    // handled. Without room it blocks until the server sends something, such as more window,
    // output or the close.
    const int timeout = window > 0 ? 0 : -1;
    // A poll error or a lost connection ends the exchange with the session's own error. A channel
    // close ends it through the loop's condition instead.
    if (libssh().ssh_event_dopoll(event.get(), timeout) == SSH_ERROR || connectionLost(session)) {
      result = core::Fail(sessionError(session, kSessionBroken));
      break;
    }
  }
  // The session is taken back out of the event before the event handle is freed at the end of this
  // scope.
  libssh().ssh_event_remove_session(event.get(), session);
  return result;
}

core::Status runCommand(ssh_session session, const std::string& command, Reader* input,
                        OutputSink& sink) {
  // After the connection died, libssh answers with a stale text ("Socket error: Success"), which
  // would end up in the rollback's error.
  if (session == nullptr || connectionLost(session)) {
    return core::Fail(core::Error("connexion SSH fermée"));
  }
  // `callbacks` and `state` are declared before `channel`, so the channel handle is destroyed
  // first and the callbacks never see them after they are gone.
  ChannelState state{sink, {}, {}, {}, false};
  ssh_channel_callbacks_struct callbacks{};
  callbacks.userdata = &state;
  callbacks.channel_data_function = onData;
  callbacks.channel_exit_status_function = onExitStatus;
  callbacks.channel_exit_signal_function = onExitSignal;
  callbacks.channel_close_function = onClose;
  // Fills in the struct's size field, which libssh requires before it accepts the callbacks.
  ssh_callbacks_init(&callbacks);

  ChannelHandle channel(libssh().ssh_channel_new(session));
  if (!channel || libssh().ssh_channel_open_session(channel.get()) != SSH_OK) {
    return core::Fail(sessionError(session, kSessionBroken));
  }
  // The callbacks are registered before the exec request, so no output or exit report arrives
  // before they are in place.
  libssh().ssh_set_channel_callbacks(channel.get(), &callbacks);
  if (libssh().ssh_channel_request_exec(channel.get(), command.c_str()) != SSH_OK) {
    return core::Fail(sessionError(session, kSessionBroken));
  }
  std::optional<core::Error> inputError;
  if (auto exchanged = exchange(session, channel.get(), state, input, inputError); !exchanged) {
    return exchanged;
  }
  // A failing command is reported before a failed input read, which is returned only when the
  // command itself succeeded.
  auto ended = outcome(state);
  if (ended && inputError) return core::Fail(*inputError);
  return ended;
}

}  // namespace

// nullptr after Close, which runCommand turns into "connexion SSH fermée".
ssh_session SSHClient::session() const { return conn ? conn->session.get() : nullptr; }

core::Status SSHClient::Run(const std::string& command) {
  TerminalSink sink;
  return runCommand(session(), command, nullptr, sink);
}

// The output is returned whether or not the command failed, as its last MiB at most.
CommandOutput SSHClient::RunOutput(const std::string& command) {
  TailSink sink;
  core::Status status = runCommand(session(), command, nullptr, sink);
  return {sink.Take(), std::move(status)};
}

// On success the output is dropped. On failure, non-blank output is appended to the error message
// on a new line, and the original error is passed into the new one.
core::Status SSHClient::RunWithStdin(const std::string& command, Reader& input) {
  TailSink sink;
  core::Status status = runCommand(session(), command, &input, sink);
  if (status) return status;
  const std::string kept = sink.Take();
  const std::string_view output = core::TrimSpace(kept);
  if (output.empty()) return status;
  std::string message = fmt::format("{}\n{}", status.error().Message(), output);
  return core::Fail(core::Error(std::move(message), std::move(status.error())));
}

core::Status SSHClient::StreamOutput(const std::string& command, Writer& output) {
  WriterSink sink(output);
  auto status = runCommand(session(), command, nullptr, sink);
  if (status && sink.failure) return core::Fail(*sink.failure);
  return status;
}

namespace {

constexpr std::size_t kReadOutputLimit = std::size_t{64} << 20;

// Refuses any write that would take the text past 64 MiB (67,108,864 bytes); exactly 64 MiB is
// still accepted. The refusal reaches ReadOutput through WriterSink and StreamOutput.
class BoundedText final : public Writer {
 public:
  core::Status Write(std::string_view data) override {
    if (text.size() + data.size() > kReadOutputLimit) {
      return core::Fail(core::Error("sortie de la commande trop volumineuse (plus de 64 Mio)"));
    }
    text.append(data);
    return {};
  }
  std::string text;
};

class TextReader final : public Reader {
 public:
  explicit TextReader(std::string_view text) : rest_(text) {}
  // Returns 0 once the text is used up, which exchange takes as the end of input and answers with
  // EOF.
  core::Result<std::size_t> Read(std::span<char> buffer) override {
    const std::size_t n = std::min(buffer.size(), rest_.size());
    std::copy_n(rest_.data(), n, buffer.data());
    rest_.remove_prefix(n);
    return n;
  }

 private:
  // A view only: the text must outlive the reader, as it does within RunWithInput.
  std::string_view rest_;
};

}  // namespace

core::Result<std::string> SSHClient::ReadOutput(const std::string& command) {
  BoundedText output;
  if (auto ran = StreamOutput(command, output); !ran) return core::Fail(ran.error());
  return std::move(output.text);
}

core::Status SSHClient::RunWithInput(const std::string& command, std::string_view input) {
  TextReader reader(input);
  return RunWithStdin(command, reader);
}

// The path is quoted for the shell; `lines` is an integer and is inserted as it is.
core::Status SSHClient::Tail(const std::string& path, int lines) {
  return Run(fmt::format("tail -n {} {}", lines, core::ShellQuote(path)));
}

}  // namespace brenvik::ssh
