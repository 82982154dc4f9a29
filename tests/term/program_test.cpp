/*
 * Checks RunProgram end to end on a pseudo-terminal, with the program on the slave side and the
 * test on the master side. Pty owns both descriptors and a reader thread that collects everything
 * the program writes. RecordingModel logs each message it gets and shows the last one in its view,
 * so WaitFor on the view text tracks the loop's progress. The tests cover raw mode, resizes,
 * background commands, exceptions, a lost terminal and a non-terminal, and check that the terminal
 * modes match their earlier state afterwards.
 */
#include "term/program.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace brenvik::term {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal: the program runs on its slave side, the test types and reads on the master.
class Pty {
 public:
  // Opens the pair at 24 rows by 80 columns, which is why the first size event is always 80x24.
  // The reader thread appends every chunk to output_ under the mutex until read returns zero or
  // fails.
  Pty() {
    winsize size{24, 80, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
      throw std::runtime_error("openpty");
    reader_ = std::thread([this] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) {
        std::lock_guard lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  // Closing the slave first makes the reader's read on the master stop, so join can return; the
  // master stays open until the thread is done with it.
  ~Pty() {
    ::close(slave_);
    reader_.join();
    ::close(master_);
  }

  int slave() const { return slave_; }
  void Type(std::string_view bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // winsize holds rows before columns, so the arguments are swapped into {height, width}. Only the
  // size is changed; the tests raise SIGWINCH themselves.
  void Resize(unsigned short width, unsigned short height) const {
    winsize size{height, width, 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &size);
  }
  std::string Output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // Waits (10 s at most) until the program has written `text`.
  bool WaitFor(std::string_view text) const {
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
      if (Output().find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Zero-initialised, so a failed tcgetattr yields all-zero modes.
  termios Modes() const {
    termios modes{};
    ::tcgetattr(slave_, &modes);
    return modes;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string output_;
};

// Compares the four flag words and every control character; line speeds are not compared.
bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

struct loadedMsg {
  std::string text;
};

// Records what reaches Update; "q" quits, "x" throws. Its view names the last event, which is
// how the test follows it while it runs.
class RecordingModel : public Model {
 public:
  // The descriptor is read during Update to see the terminal's modes while the loop runs.
  explicit RecordingModel(int terminalFd) : terminalFd_(terminalFd) {}

  // By default Init returns an empty Cmd; tests replace this before starting the program.
  std::function<Cmd()> init = [] { return Cmd(); };
  std::vector<std::string> events;
  bool rawWhileRunning = false;

  Cmd Init() override { return init(); }
  Cmd Update(const Msg& msg) override {
    if (const auto* key = MsgAs<KeyMsg>(msg)) {
      termios modes{};
      ::tcgetattr(terminalFd_, &modes);
      // Raw here means canonical input, echo and signal keys are all off.
      rawWhileRunning = (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0;
      events.push_back("key:" + key->name);
      if (key->name == "q") return Quit();
      if (key->name == "x") throw std::runtime_error("boom");
    } else if (const auto* size = MsgAs<WindowSizeMsg>(msg)) {
      events.push_back("size:" + std::to_string(size->width) + "x" + std::to_string(size->height));
    } else if (const auto* loaded = MsgAs<loadedMsg>(msg)) {
      events.push_back("loaded:" + loaded->text);
    }
    return {};
  }
  std::string View() const override {
    // The closing "." makes a wait for "last=key:up." match only that exact event, not a longer
    // name with the same start.
    return "last=" + (events.empty() ? std::string("none") : events.back()) + ".";
  }

 private:
  int terminalFd_;
};

// The slave descriptor serves as both input and output.
core::Status runOn(const Pty& pty, Model& model, bool altScreen = false) {
  return RunProgram(model,
                    {.altScreen = altScreen, .inputFd = pty.slave(), .outputFd = pty.slave()});
}

TEST(Program, DeliversKeysAndSizesInRawModeAndRestoresTheTerminal) {
  Pty pty;
  const termios before = pty.Modes();
  RecordingModel model(pty.slave());
  auto run = std::async(std::launch::async, [&] { return runOn(pty, model); });
  ASSERT_TRUE(pty.WaitFor("last=size:80x24."));
  pty.Resize(100, 30);
  // Raised by hand so the program reads the new 100x30 size.
  std::raise(SIGWINCH);
  ASSERT_TRUE(pty.WaitFor("last=size:100x30."));
  // The letter and the escape sequence arrive as two keys, "a" and "up"; only the last one shows
  // in the view, so the events list checks both.
  pty.Type("a\x1b[A");
  ASSERT_TRUE(pty.WaitFor("last=key:up."));
  // With signal keys off, the Ctrl-C byte arrives as the key "ctrl+c" instead of interrupting; "q"
  // then quits.
  pty.Type("\x03q");
  const core::Status status = run.get();

  ASSERT_TRUE(status.has_value()) << status.error().Message();
  EXPECT_EQ(model.events, (std::vector<std::string>{"size:80x24", "size:100x30", "key:a", "key:up",
                                                    "key:ctrl+c", "key:q"}));
  EXPECT_TRUE(model.rawWhileRunning);
  EXPECT_TRUE(sameModes(pty.Modes(), before));
  // The reader thread can lag behind run.get(), so the test waits for the program's final bytes
  // before checking the whole output.
  ASSERT_TRUE(pty.WaitFor("\x1b[?25h"));
  const std::string out = pty.Output();
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\x1b[?25h")) << testing::PrintToString(out.substr(out.size() - 20));
}

TEST(Program, RunsCommandsInTheBackgroundAndDeliversTheirMessages) {
  Pty pty;
  RecordingModel model(pty.slave());
  const auto loopThread = std::this_thread::get_id();
  std::thread::id commandThread;
  // The command runs outside the loop and stores its thread id, which is read only after run.get()
  // has returned.
  model.init = [&] {
    return Cmd([&commandThread] {
      commandThread = std::this_thread::get_id();
      return loadedMsg{"services"};
    });
  };
  auto run = std::async(std::launch::async, [&] { return runOn(pty, model); });
  ASSERT_TRUE(pty.WaitFor("last=loaded:services."));
  pty.Type("q");
  ASSERT_TRUE(run.get().has_value());
  EXPECT_NE(commandThread, loopThread);
  EXPECT_NE(std::find(model.events.begin(), model.events.end(), "loaded:services"),
            model.events.end());
}

TEST(Program, EndsWithoutWaitingForRunningCommands) {
  Pty pty;
  RecordingModel model(pty.slave());
  // The command blocks on the shared future until set_value; each lambda holds its own copy of the
  // future.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  model.init = [opened] {
    return Cmd([opened] {
      opened.wait();
      return loadedMsg{"late"};
    });
  };
  // altScreen is on, so the output must open and close the alternate screen.
  auto run = std::async(std::launch::async, [&] { return runOn(pty, model, true); });
  ASSERT_TRUE(pty.WaitFor("last=size:80x24."));
  pty.Type("q");
  ASSERT_TRUE(run.get().has_value());  // returned while the command is still blocked
  EXPECT_TRUE(CommandsStillRunning());  // so the process must not run its exit-time clean-up
  gate->set_value();
  // Waits up to 1000 × 10 ms = 10 s for the released command to finish.
  for (int i = 0; i < 1000 && CommandsStillRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(CommandsStillRunning());
  // The command's message comes after the loop has ended, so Update never sees it.
  EXPECT_EQ(std::count(model.events.begin(), model.events.end(), "loaded:late"), 0);
  ASSERT_TRUE(pty.WaitFor("\x1b[?1049l"));
  const std::string out = pty.Output();
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\x1b[?1049l\x1b[?25h"));
}

TEST(Program, TurnsExceptionsIntoErrorsAndStillRestoresTheTerminal) {
  Pty pty;
  const termios before = pty.Modes();
  {
    RecordingModel model(pty.slave());
    auto run = std::async(std::launch::async, [&] { return runOn(pty, model); });
    ASSERT_TRUE(pty.WaitFor("last=size"));
    pty.Type("x");
    const core::Status status = run.get();
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().Message(), "échec du programme du terminal : boom");
    EXPECT_TRUE(sameModes(pty.Modes(), before));
  }
  RecordingModel model(pty.slave());
  model.init = [] { return Cmd([]() -> Msg { throw std::runtime_error("no network"); }); };
  // Runs on this thread: the failing command ends the loop with no typed input.
  const core::Status status = runOn(pty, model);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Message(), "échec d'une tâche de fond : no network");
  EXPECT_TRUE(sameModes(pty.Modes(), before));
}

// A terminal that goes away (its window closed) ends the loop with a message in the user's
// language.
TEST(Program, ATerminalThatGoesAwayEndsTheLoopWithAFrenchMessage) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  RecordingModel model(slave);
  auto run = std::async(std::launch::async,
                        [&] { return RunProgram(model, {.inputFd = slave, .outputFd = slave}); });
  char drawn[64];
  // Blocks until the program's first output, so the master is closed only after the program has
  // taken the terminal.
  ASSERT_GT(::read(master, drawn, sizeof drawn), 0);  // the program has taken the terminal
  ::close(master);
  // With the master closed, reading keys from the slave fails, and the loop ends with that error.
  const core::Status status = run.get();
  ::close(slave);
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().Message().starts_with("lecture des touches du terminal : "))
      << status.error().Message();
}

TEST(Program, RefusesWhatIsNotATerminal) {
  int fds[2];
  // Neither end of a pipe is a terminal, so RunProgram returns an error before the model runs.
  ASSERT_EQ(::pipe(fds), 0);
  RecordingModel model(fds[0]);
  const core::Status status = RunProgram(model, {.inputFd = fds[0], .outputFd = fds[1]});
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Message(), "l'entrée standard n'est pas un terminal");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace brenvik::term
