#include "term/program.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "term/renderer.h"
#include "term/terminal.h"

namespace brenvik::term {

namespace {

// How long an escape byte waits for the rest of a sequence before it counts as the Esc key.
constexpr int kEscapeWaitMs = 50;

// Ends the loop with an error: input could not be read, or a command threw.
struct failureMsg {
  core::Error err;
};

// Messages on their way to the loop. Once closed, posts are dropped: results of commands that
// finish after the program ended go nowhere.
class MsgQueue {
 public:
  void Post(Msg msg) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      queue_.push_back(std::move(msg));
    }
    ready_.notify_one();
  }

  Msg Pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !queue_.empty(); });
    return take();
  }

  std::optional<Msg> TryPop() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    return take();
  }

  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }

 private:
  Msg take() {
    Msg msg = std::move(queue_.front());
    queue_.pop_front();
    return msg;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Msg> queue_;
  bool closed_ = false;
};

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "exception inconnue";
  }
}

void readInput(const Terminal& terminal, MsgQueue& queue) {
  std::string pending;
  for (;;) {
    core::Result<Input> input = terminal.Read(pending.empty() ? -1 : kEscapeWaitMs);
    if (!input) {
      queue.Post(failureMsg{std::move(input.error())});
      return;
    }
    switch (input->kind) {
      case Input::Kind::Stopped:
        return;
      case Input::Kind::Resized:
        queue.Post(terminal.Size());
        continue;
      case Input::Kind::Bytes:
        pending += input->bytes;
        break;
      case Input::Kind::TimedOut:
        break;
    }
    const bool flush = input->kind == Input::Kind::TimedOut;
    for (KeyMsg& key : DecodeKeys(pending, flush)) queue.Post(std::move(key));
  }
}

// Background commands started and not yet finished, over every program of the process.
std::atomic<int> commandsRunning{0};

// Runs a command and posts its message; the command and the queue (with what they own) are
// released before returning.
void runCommand(Cmd cmd, std::shared_ptr<MsgQueue> queue) {
  Msg msg;
  try {
    msg = cmd.Run();
  } catch (...) {
    msg = failureMsg{
        core::Errorf("échec d'une tâche de fond : {}", describe(std::current_exception()))};
  }
  if (msg.has_value()) queue->Post(std::move(msg));
}

// Starts a command; true when it is the quit command.
bool start(const Cmd& cmd, const std::shared_ptr<MsgQueue>& queue) {
  if (cmd.IsQuit()) return true;
  if (!cmd) return false;
  commandsRunning.fetch_add(1);
  std::thread([cmd, queue]() mutable {
    runCommand(std::move(cmd), std::move(queue));
    commandsRunning.fetch_sub(1);  // last: nothing of the command is touched after this
  }).detach();
  return false;
}

core::Status loop(Model& model, const Terminal& terminal, const std::shared_ptr<MsgQueue>& queue,
                  bool altScreen) {
  Renderer renderer(altScreen);
  const WindowSizeMsg size = terminal.Size();
  renderer.SetSize(size);
  queue->Post(size);
  try {
    bool quit = start(model.Init(), queue);
    terminal.Write(renderer.Draw(model.View()));
    while (!quit) {
      std::optional<Msg> msg = queue->Pop();
      for (; msg && !quit; msg = queue->TryPop()) {
        if (const auto* failure = MsgAs<failureMsg>(*msg)) {
          terminal.Write(renderer.Draw(""));
          return core::Fail(failure->err);
        }
        if (const auto* resized = MsgAs<WindowSizeMsg>(*msg)) renderer.SetSize(*resized);
        quit = start(model.Update(*msg), queue);
      }
      terminal.Write(renderer.Draw(model.View()));
    }
  } catch (...) {
    terminal.Write(renderer.Draw(""));
    return core::Fail(
        core::Errorf("échec du programme du terminal : {}", describe(std::current_exception())));
  }
  terminal.Write(renderer.Leave());
  return {};
}

}  // namespace

bool CommandsStillRunning() { return commandsRunning.load() > 0; }

Cmd Quit() {
  Cmd cmd;
  cmd.quit_ = true;
  return cmd;
}

core::Status RunProgram(Model& model, const ProgramOptions& options) {
  auto terminal = Terminal::Open(options.inputFd, options.outputFd, options.altScreen);
  if (!terminal) return core::Fail(std::move(terminal.error()));
  auto queue = std::make_shared<MsgQueue>();
  std::thread reader(readInput, std::cref(**terminal), std::ref(*queue));
  core::Status status = loop(model, **terminal, queue, options.altScreen);
  queue->Close();
  (*terminal)->Stop();
  reader.join();
  return status;
}

}  // namespace brenvik::term
