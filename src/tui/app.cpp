#include "tui/app.h"

#include <unistd.h>

#include <algorithm>

#include "term/terminal.h"
#include "term/wrap.h"
#include "tui/keys.h"
#include "tui/styles.h"

namespace brenvik::tui {

namespace {

constexpr const char* kServicesFooter =
    "entrée: déployer (projet local) · h: historique · q: quitter";
constexpr const char* kHistoryFooter = "n/p: page suivante/précédente · esc: retour · q: quitter";
// The footer in the terminal's width, less the style's margins.
std::string footerText(const char* footer, int width) {
  return term::Wrap(footer, static_cast<std::size_t>(std::max(width - 2, 0)));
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

// A size of zero (the terminal could not be asked) leaves the screen as it was. The screen gets
// all but the footer's lines.
void AppModel::resizeCurrent(term::WindowSizeMsg terminal) {
  if (terminal.width == 0 && terminal.height == 0) return;
  width_ = terminal.width;
  const auto footerLines = static_cast<int>(term::LineCount(footerText(currentFooter(), width_)));
  const term::Msg size =
      term::WindowSizeMsg{terminal.width, std::max(terminal.height - footerLines, 0)};
  if (current_ == screenHistory) {
    history_->Update(size);
  } else {
    dashboard_.Update(size);
  }
}

const char* AppModel::currentFooter() const {
  return current_ == screenHistory ? kHistoryFooter : kServicesFooter;
}

std::string AppModel::View() const {
  const std::string screen = current_ == screenHistory ? history_->View() : dashboard_.View();
  return screen + "\n" + footerStyle.Render(footerText(currentFooter(), width_));
}

core::Result<ExitAction> RunApp(const api::Client& client) {
  AppModel app(client, [] { return term::TerminalSize(STDOUT_FILENO); });
  if (auto status = term::RunProgram(app, {.altScreen = true}); !status) {
    return core::Fail(std::move(status.error()));
  }
  return app.Action();
}

}  // namespace brenvik::tui
