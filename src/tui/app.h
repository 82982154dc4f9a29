#pragma once

#include <functional>
#include <optional>
#include <string>

#include "api/client.h"
#include "core/error.h"
#include "term/msg.h"
#include "term/program.h"
#include "tui/history_screen.h"
#include "tui/services_screen.h"

namespace brenvik::tui {

// What the command line is to do once the dashboard has ended.
struct ExitAction {
  std::string Kind;  // empty: nothing; "deploy": deploy the working directory's project
  std::string Env;   // with "deploy": the project environment to deploy

  bool operator==(const ExitAction&) const = default;
};

// The screen that receives the events and is drawn.
enum screen : int { screenDashboard = 0, screenHistory = 1 };

// The dashboard's shell: the services screen, the history screen once opened (then kept, with
// its page and entries), the footer under the current one, and the ExitAction.
//
// "h" on the services screen opens the history and loads its current page; "esc" or
// "backspace" on the history goes back to the services without reloading them; both also while
// a filter is typed. Every other event goes to the current screen only, so a load result for
// the other screen is dropped. Enter on a service bound in the local project file ends the
// dashboard with a deploy of that environment.
//
// Each screen is given the terminal's size less the footer, whose text is wrapped to the width. A
// screen that comes up (the history built after the start-up size went to the services, or a screen
// that missed resizes while hidden) gets the size `terminalSize` reports at that moment.
class AppModel : public term::Model {
 public:
  AppModel(const api::Client& client, std::function<term::WindowSizeMsg()> terminalSize);

  term::Cmd Init() override { return dashboard_.Init(); }
  term::Cmd Update(const term::Msg& msg) override;
  std::string View() const override;

  const ExitAction& Action() const { return exitAction_; }

 private:
  term::Cmd openHistory();
  void showServices();
  void resizeCurrent(term::WindowSizeMsg terminal);
  const char* currentFooter() const;

  api::Client client_;
  std::function<term::WindowSizeMsg()> terminalSize_;
  screen current_ = screenDashboard;
  DashboardModel dashboard_;
  std::optional<HistoryModel> history_;
  ExitAction exitAction_;
  int width_ = 0;  // of the terminal, for the footer
};

// Runs the dashboard on the terminal (alternate screen) until it ends, and returns what the
// user asked for. Fails only when the terminal program itself fails; load failures are shown on
// screen. Background loads still running at the end are abandoned: they hold their own copy of
// the client and their results go nowhere.
core::Result<ExitAction> RunApp(const api::Client& client);

}  // namespace brenvik::tui
