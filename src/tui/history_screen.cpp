#include "tui/history_screen.h"

#include <algorithm>
#include <memory>

#include "core/text.h"
#include "term/wrap.h"
#include "tui/keys.h"

namespace brenvik::tui {

namespace {

constexpr std::int64_t kPerPage = 20;
constexpr const char* kTitle = "Historique des déploiements";

}  // namespace

// The API's texts, and the branches anyone who deploys on the account names, are shown, never
// obeyed by the terminal, each on its one line.
std::string deployItem::Title() const {
  return core::Printable(
      fmt::format("{} {} → {}", rec.Status == "success" ? "✔" : "✖", rec.Domain, rec.Environment));
}

std::string deployItem::Description() const {
  return core::Printable(
      fmt::format("{} · {} · {}s · {}", rec.Type, rec.Branch, rec.DurationSeconds, rec.DeployedAt));
}

std::string deployItem::FilterValue() const { return rec.Domain; }

HistoryModel NewHistory(const api::Client& client) { return HistoryModel(client); }

HistoryModel::HistoryModel(const api::Client& client) : client_(client), list_(kTitle) {
  // The shell takes "esc" and "backspace" before the list sees them: the list's help must not
  // offer them.
  list_.SetAdditionalHelpKeys([] {
    return std::vector{nextPageKey, prevPageKey, refreshKey, quitKey, backKey};
  });
}

// The page is fixed now, and the task keeps its own copy of the client: it may still be
// waiting for the API when the dashboard has ended and this screen is gone.
term::Cmd HistoryModel::loadDeploys(std::int64_t page) const {
  return term::Cmd([client = client_, page]() -> term::Msg {
    auto loaded = client.ListDeploys(page, kPerPage);
    if (!loaded) return deploysLoadedMsg{{}, {}, std::move(loaded.error())};
    return deploysLoadedMsg{std::move(loaded->Deploys), loaded->Meta, std::nullopt};
  });
}

// The screen's keys are tested before the list sees them, also while a filter is typed. At the
// first or last page the paging keys go on to the list ("left" and "right" then turn its own
// pages).
term::Cmd HistoryModel::Update(const term::Msg& msg) {
  if (const auto* loaded = term::MsgAs<deploysLoadedMsg>(msg)) {
    if (loaded->err) {
      err_ = loaded->err;
      return {};
    }
    showPage(*loaded);
  } else if (const auto* size = term::MsgAs<term::WindowSizeMsg>(msg)) {
    width_ = std::max(size->width, 0);
    list_.SetSize(size->width, size->height);
  } else if (const auto* key = term::MsgAs<term::KeyMsg>(msg)) {
    if (quitKey.Matches(*key)) return term::Quit();
    if (refreshKey.Matches(*key)) return loadDeploys(page_);
    if (nextPageKey.Matches(*key) && page_ < lastPage_) return loadDeploys(++page_);
    if (prevPageKey.Matches(*key) && page_ > 1) return loadDeploys(--page_);
  }
  return list_.Update(msg);
}

// A reply without page information keeps the numbers it leaves out.
void HistoryModel::showPage(const deploysLoadedMsg& loaded) {
  err_.reset();
  if (loaded.meta.LastPage > 0) lastPage_ = loaded.meta.LastPage;
  if (loaded.meta.CurrentPage > 0) page_ = loaded.meta.CurrentPage;
  list_.SetTitle(fmt::format("{} (page {}/{})", kTitle, page_, lastPage_));
  std::vector<std::shared_ptr<const term::Item>> items;
  for (const api::DeployRecord& rec : loaded.records)
    items.push_back(std::make_shared<deployItem>(rec));
  list_.SetItems(std::move(items));
}

std::string HistoryModel::View() const {
  if (err_) {
    return term::Wrap(
        fmt::format(
            "Erreur de chargement de l'historique : {}\n\n(r pour réessayer, q pour quitter)\n",
            core::Printable(err_->Message(), core::LineFeeds::Keep)),
        static_cast<std::size_t>(width_));
  }
  return list_.View();
}

}  // namespace brenvik::tui
