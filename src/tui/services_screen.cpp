#include "tui/services_screen.h"

#include <algorithm>
#include <memory>

#include "config/project.h"
#include "core/text.h"
#include "term/wrap.h"
#include "tui/keys.h"
#include "tui/styles.h"

namespace brenvik::tui {

// The API's texts are shown, never obeyed by the terminal, each on its one line.
std::string serviceItem::Title() const { return core::Printable(svc.Domain); }

std::string serviceItem::Description() const {
  return core::Printable(fmt::format("{} — {} ({})", svc.Plan, svc.Status, svc.Type));
}

std::string serviceItem::FilterValue() const { return svc.Domain; }

DashboardModel NewDashboard(const api::Client& client) { return DashboardModel(client); }

DashboardModel::DashboardModel(const api::Client& client) : client_(client) {
  list_.SetTitle("Services Brenvik");
  // The shell takes "h" before the list sees it: the list's help must not offer it.
  list_.SetAdditionalHelpKeys([] {
    return std::vector{enterKey, refreshKey, quitKey, historyKey};
  });
}

// The task keeps its own copy of the client: it may still be waiting for the API when the
// dashboard has ended and this screen is gone.
term::Cmd DashboardModel::loadServices() const {
  return term::Cmd([client = client_]() -> term::Msg {
    auto services = client.ListServices();
    if (!services) return servicesLoadedMsg{{}, std::move(services.error())};
    return servicesLoadedMsg{std::move(*services), std::nullopt};
  });
}

// The screen's keys are tested before the list sees them, also while a filter is typed.
term::Cmd DashboardModel::Update(const term::Msg& msg) {
  if (const auto* loaded = term::MsgAs<servicesLoadedMsg>(msg)) {
    if (loaded->err) {
      err_ = loaded->err;
      return {};
    }
    err_.reset();
    std::vector<std::shared_ptr<const term::Item>> items;
    for (const api::Service& svc : loaded->services) {
      items.push_back(std::make_shared<serviceItem>(svc));
    }
    list_.SetItems(std::move(items));
  } else if (const auto* size = term::MsgAs<term::WindowSizeMsg>(msg)) {
    size_ = *size;
    fitList();
  } else if (const auto* key = term::MsgAs<term::KeyMsg>(msg)) {
    if (quitKey.Matches(*key)) return term::Quit();
    if (refreshKey.Matches(*key)) {
      setStatus("");
      return loadServices();
    }
    // The list is hidden behind a load error: nothing there can be chosen.
    if (enterKey.Matches(*key)) return err_ ? term::Cmd() : selectHighlighted();
  }
  return list_.Update(msg);
}

term::Cmd DashboardModel::selectHighlighted() {
  const term::Item* item = list_.SelectedItem();
  if (item == nullptr) return {};
  auto env = matchLocalEnv(static_cast<const serviceItem*>(item)->svc);
  if (!env) {
    setStatus(core::Printable(env.error().Message()));
    return {};
  }
  deployEnv_ = std::move(*env);
  return term::Quit();
}

void DashboardModel::setStatus(std::string text) {
  statusMsg_ = std::move(text);
  fitList();
}

// The status line in the screen's width, less the style's margins.
std::string DashboardModel::statusText() const {
  return term::Wrap(statusMsg_, static_cast<std::size_t>(std::max(size_.width - 2, 0)));
}

// The list gets the room the status line leaves, so that the screen fits its height.
void DashboardModel::fitList() {
  const int statusLines = statusMsg_.empty() ? 0 : static_cast<int>(term::LineCount(statusText()));
  list_.SetSize(size_.width, std::max(size_.height - statusLines, 0));
}

std::string DashboardModel::View() const {
  if (err_) {
    return term::Wrap(
        fmt::format(
            "Erreur de chargement des services : {}\n\n(r pour réessayer, q pour quitter)\n",
            core::Printable(err_->Message(), core::LineFeeds::Keep)),
        static_cast<std::size_t>(size_.width));
  }
  std::string view = list_.View();
  if (!statusMsg_.empty()) view += "\n" + statusStyle.Render(statusText());
  return view;
}

core::Result<std::string> matchLocalEnv(const api::Service& svc) {
  if (!config::ProjectExists()) {
    return core::Fail(core::Error("aucun .brenvik.yml ici — cd dans le projet puis brenvik init"));
  }
  auto project = config::LoadProject();
  if (!project) {
    return core::Fail(
        core::Wrap(std::move(project.error()), "impossible de lire .brenvik.yml : {}"));
  }
  for (const auto& [name, env] : project->Environments) {
    if (env.ServiceUUID == svc.UUID || env.Domain == svc.Domain) return name;
  }
  return core::Fail(core::Errorf("service {} absent de .brenvik.yml local", svc.Domain));
}

}  // namespace brenvik::tui
