#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "core/error.h"
#include "term/list.h"
#include "term/msg.h"
#include "term/program.h"

namespace brenvik::tui {

// One deploy of the history: "<✔ or ✖> <domain> → <environment>" over
// "<type> · <branch> · <duration>s · <date as sent>"; the filter matches the domain only.
class deployItem : public term::Item {
 public:
  explicit deployItem(api::DeployRecord record) : rec(std::move(record)) {}
  std::string Title() const override;
  std::string Description() const override;
  std::string FilterValue() const override;

  api::DeployRecord rec;
};

// The end of one page load: the page's records and pagination, or the error.
struct deploysLoadedMsg {
  std::vector<api::DeployRecord> records;
  api::ListMeta meta;
  std::optional<core::Error> err;
};

// The deploy history, one page of 20 records at a time: "n"/"right" and "p"/"left" ask the API
// for the next or previous page, "r" reloads the page. The page number moves as soon as the key
// is pressed; the title ("… (page 2/7)") and the entries when the page arrives. A failed load
// shows its error instead of the list until a load succeeds.
class HistoryModel {
 public:
  // The load of the current page (the first on a new screen).
  term::Cmd Init() const { return loadDeploys(page_); }
  term::Cmd Update(const term::Msg& msg);
  std::string View() const;

 private:
  friend HistoryModel NewHistory(const api::Client& client);
  explicit HistoryModel(const api::Client& client);

  term::Cmd loadDeploys(std::int64_t page) const;
  void showPage(const deploysLoadedMsg& loaded);

  api::Client client_;
  term::List list_;
  std::optional<core::Error> err_;
  std::int64_t page_ = 1;
  std::int64_t lastPage_ = 1;
  int width_ = 0;  // of the screen, for the error text
};

// A history screen on `client` (copied: copies share one transport) on page 1 of 1; no load
// starts here.
HistoryModel NewHistory(const api::Client& client);

}  // namespace brenvik::tui
