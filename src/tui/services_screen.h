#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "core/error.h"
#include "term/list.h"
#include "term/msg.h"
#include "term/program.h"

namespace brenvik::tui {

// One service of the list: its domain over "<plan> — <status> (<type>)"; the filter matches the
// domain only.
class serviceItem : public term::Item {
 public:
  explicit serviceItem(api::Service service) : svc(std::move(service)) {}
  std::string Title() const override;
  std::string Description() const override;
  std::string FilterValue() const override;

  api::Service svc;
};

// The end of one load of the services: the services in the API's order, or the error.
struct servicesLoadedMsg {
  std::vector<api::Service> services;
  std::optional<core::Error> err;
};

// The dashboard's first screen: the account's services in a list (loaded in the background,
// reloaded with "r", filtered on domains with "/"). Enter looks up the highlighted service's
// environment in the local project file and ends the dashboard to deploy it; when there is none,
// a red status line under the list says why. A failed load shows its error instead of the list
// until a load succeeds, and Enter does nothing meanwhile. Texts are wrapped to the width.
class DashboardModel {
 public:
  // The first load of the services.
  term::Cmd Init() const { return loadServices(); }
  term::Cmd Update(const term::Msg& msg);
  std::string View() const;
  // The project environment chosen for a deploy; empty until one is chosen.
  const std::string& DeployEnv() const { return deployEnv_; }

 private:
  friend DashboardModel NewDashboard(const api::Client& client);
  explicit DashboardModel(const api::Client& client);

  term::Cmd loadServices() const;
  term::Cmd selectHighlighted();
  void setStatus(std::string text);
  std::string statusText() const;
  void fitList();

  api::Client client_;
  term::List list_;
  std::optional<core::Error> err_;
  std::string statusMsg_;
  std::string deployEnv_;
  term::WindowSizeMsg size_;  // the room given to the screen: list and status line
};

// A services screen on `client` (copied: copies share one transport); no load starts here.
DashboardModel NewDashboard(const api::Client& client);

// The name of the local project file's environment bound to `svc` (same service identifier or
// same domain; the first in name order when several are), or an error whose text is meant for
// the status line.
core::Result<std::string> matchLocalEnv(const api::Service& svc);

}  // namespace brenvik::tui
