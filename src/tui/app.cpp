#include "tui/app.h"

#include <unistd.h>

#include <algorithm>

#include "term/terminal.h"
#include "tui/keys.h"
#include "tui/styles.h"

namespace brenvik::tui {

namespace {

constexpr const char* kServicesFooter =
    "entrée: déployer (projet local) · h: historique · q: quitter";
constexpr const char* kHistoryFooter = "n/p: page suivante/précédente · esc: retour · q: quitter";
constexpr int kFooterLines = 1;

// The room a screen gets in a terminal of `terminal`'s size: all but the footer line.
term::WindowSizeMsg screenSize(term::WindowSizeMsg terminal) {
  return {terminal.width, std::max(terminal.height - kFooterLines, 0)};
}

}  // namespace

AppModel::AppModel(const api::Client& client, std::function<term::WindowSizeMsg()> terminalSize)
    : client_(client), terminalSize_(std::move(terminalSize)), dashboard_(NewDashboard(client)) {}

term::Cmd AppModel::Update(const term::Msg& msg) {
  if (const auto* key = term::MsgAs<term::KeyMsg>(msg)) {
    if (current_ == screenDashboard && historyKey.Matches(*key)) return openHistory();
    if (current_ == screenHistory && backKey.Matches(*key)) {
      showServices();
      return {};
    }
  }
  if (const auto* size = term::MsgAs<term::WindowSizeMsg>(msg)) {
    resizeCurrent(*size);
    return {};
  }
  if (current_ == screenHistory) return history_->Update(msg);
  term::Cmd cmd = dashboard_.Update(msg);
  if (!dashboard_.DeployEnv().empty()) {
    exitAction_ = {"deploy", dashboard_.DeployEnv()};
    return term::Quit();
  }
  return cmd;
}

term::Cmd AppModel::openHistory() {
  if (!history_) history_ = NewHistory(client_);
  current_ = screenHistory;
  resizeCurrent(terminalSize_());
  return history_->Init();
}

void AppModel::showServices() {
  current_ = screenDashboard;
  resizeCurrent(terminalSize_());
}

// A size of zero (the terminal could not be asked) leaves the screen as it was.
void AppModel::resizeCurrent(term::WindowSizeMsg terminal) {
  if (terminal.width == 0 && terminal.height == 0) return;
  const term::Msg size = screenSize(terminal);
  if (current_ == screenHistory) {
    history_->Update(size);
  } else {
    dashboard_.Update(size);
  }
}

std::string AppModel::View() const {
  if (current_ == screenHistory) {
    return history_->View() + "\n" + footerStyle.Render(kHistoryFooter);
  }
  return dashboard_.View() + "\n" + footerStyle.Render(kServicesFooter);
}

core::Result<ExitAction> RunApp(const api::Client& client) {
  AppModel app(client, [] { return term::TerminalSize(STDOUT_FILENO); });
  if (auto status = term::RunProgram(app, {.altScreen = true}); !status) {
    return core::Fail(std::move(status.error()));
  }
  return app.Action();
}

}  // namespace brenvik::tui
