/*
 * Implements List. Update sends each key either to browsing, which moves the highlight and
 * switches the filter and help modes, or to filtering, which feeds the LineEditor and re-ranks the
 * entries on each edit. visible_ and index_ are the state every drawing method reads. applyFilter
 * rebuilds visible_ from items_ and the filter text and clamps index_, so any change of entries,
 * filter state or filter text goes through it. View stacks the title, status, one page of entries,
 * padding, pagination and help. The page size depends on how many help lines show, so each perPage
 * call lays out the help again and calls the owner's extra-key callback.
 */
#include "term/list.h"

#include <algorithm>

#include "core/text.h"
#include "term/fuzzy.h"
#include "term/style.h"
#include "term/truncate.h"

namespace brenvik::term {

namespace {

// Each binding gives the keys it matches, then its help key and help text. The help key names keys
// with '/' between them, spelled as keyLabel spells them; withoutTaken relies on this when it
// drops taken keys.
const KeyBinding kUp{{"up", "k"}, "↑/k", "haut"};
const KeyBinding kDown{{"down", "j"}, "↓/j", "bas"};
const KeyBinding kPrevPage{{"left", "h", "pgup", "b", "u"}, "←/h/pgup", "entrées précédentes"};
const KeyBinding kNextPage{{"right", "l", "pgdown", "f", "d"}, "→/l/pgdown", "entrées suivantes"};
const KeyBinding kFirst{{"home", "g"}, "g/home", "début"};
const KeyBinding kLast{{"end", "G"}, "G/end", "fin"};
const KeyBinding kFilter{{"/"}, "/", "filtrer"};
const KeyBinding kClearFilter{{"esc"}, "esc", "effacer le filtre"};
// These keys are checked before the filter editor sees them, so while filtering, "up", "down" and
// "ctrl+k" accept the filter rather than move the highlight or edit the text.
const KeyBinding kAcceptFilter{
    {"enter", "tab", "shift+tab", "ctrl+k", "up", "ctrl+j", "down"}, "enter", "valider le filtre"};
const KeyBinding kCancelFilter{{"esc"}, "esc", "annuler le filtre"};
// Both help bindings use "?". updateBrowsing matches only kMoreHelp and toggles with it; kLessHelp
// only labels the key in the full help.
const KeyBinding kMoreHelp{{"?"}, "?", "plus de touches"};
const KeyBinding kLessHelp{{"?"}, "?", "moins de touches"};
// "esc" quits only when no filter is applied, because updateBrowsing tests kClearFilter first.
const KeyBinding kQuit{{"q", "esc"}, "q", "quitter"};
// With no help key it never shows in the help; Update checks it before either mode.
const KeyBinding kForceQuit{{"ctrl+c"}, "", ""};

const Style kTitle = Style().Foreground("231").Background("63");
const Style kStatus = Style().Foreground("243");
const Style kEntryTitle = Style().Foreground("252");
const Style kEntryDescription = Style().Foreground("245");
const Style kSelected = Style().Foreground("205");
const Style kSelectedDescription = Style().Foreground("211");
const Style kEmpty = Style().Foreground("243");
const Style kHelpKey = Style().Foreground("247");
const Style kHelpText = Style().Foreground("242");
const Style kHelpSeparator = Style().Foreground("239");
const Style kDotOn = Style().Foreground("252");
const Style kDotOff = Style().Foreground("240");

constexpr std::string_view kFilterPrompt = "Filtre : ";
// perPage and View rely on this count: n entries take n*3-1 lines, because the last one has no
// blank line after it.
constexpr std::size_t kEntryLines = 3;  // title, description, blank line before the next
// The smallest number of columns between two help columns placed side by side.
constexpr std::size_t kHelpColumnGap = 4;

std::string helpEntry(const KeyBinding& binding) {
  return kHelpKey.Render(binding.helpKey) + " " + kHelpText.Render(binding.helpText);
}

// A count of zero takes the plural, as "0 entrées"; statusLine gives an empty list its own text
// instead.
std::string plural(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entrée" : " entrées");
}

// How the help names a key.
std::string keyLabel(const std::string& key) {
  // The arrows map to the glyphs used in the help keys of kUp, kDown, kPrevPage and kNextPage, so
  // a key and its label compare equal.
  if (key == "up") return "↑";
  if (key == "down") return "↓";
  if (key == "left") return "←";
  if (key == "right") return "→";
  return key;
}

// The binding as the help shows it, less the keys in `taken` (which its owner handles first):
// its help key names what is left of its keys, or the first key left; without any key left it
// has no help key.
KeyBinding withoutTaken(KeyBinding binding, const std::vector<std::string>& taken) {
  auto isTaken = [&taken](const std::string& key) {
    return std::find(taken.begin(), taken.end(), key) != taken.end();
  };
  std::erase_if(binding.keys, isTaken);
  std::string helpKey;
  // Splits the help key on '/' and keeps each label that still names a kept key. With kUp and "k"
  // taken, keys become {"up"}; "↑" is kept because keyLabel("up") is "↑", "k" is dropped, and the
  // help key is "↑". After the last label end is npos, which ends the loop.
  for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = binding.helpKey.find('/', start);
    const std::string label = binding.helpKey.substr(start, end - start);
    const bool kept =
        std::any_of(binding.keys.begin(), binding.keys.end(),
                    [&label](const std::string& key) { return keyLabel(key) == label; });
    if (kept) helpKey += (helpKey.empty() ? "" : "/") + label;
  }
  // Keys are left but no label survived. For kPrevPage with "left", "h" and "pgup" taken, "b" and
  // "u" remain and the help shows "b"; for kAcceptFilter with "enter" taken, it shows "tab".
  if (helpKey.empty() && !binding.keys.empty()) helpKey = keyLabel(binding.keys.front());
  binding.helpKey = helpKey;
  return binding;
}

}  // namespace

List::List(std::string title) : title_(std::move(title)) {}

void List::SetSize(int width, int height) {
  // Negative sizes clamp to 0. A width of 0 draws no entries and cuts no lines; a height of 0
  // gives one entry per page and no padding.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

void List::SetItems(std::vector<std::shared_ptr<const Item>> items) {
  items_ = std::move(items);
  // The new entries go through the current filter. index_ keeps its position and is clamped to the
  // new count.
  applyFilter();
}

const Item* List::SelectedItem() const {
  // visible_[index_] is in range because applyFilter, moveTo and resetFilter keep index_ below
  // visible_.size() whenever visible_ has entries.
  if (visible_.empty()) return nullptr;
  return items_[visible_[index_]].get();
}

Cmd List::Update(const Msg& msg) {
  const auto* key = MsgAs<KeyMsg>(msg);
  // Only keys count here. A WindowSizeMsg is ignored, so the owner passes sizes through SetSize.
  if (key == nullptr) return {};
  // This is tested before the modes, so ctrl+c quits even while filtering, where other keys go
  // into the filter.
  if (kForceQuit.Matches(*key)) return Quit();
  if (filterState_ == FilterState::Filtering) return updateFiltering(*key);
  return updateBrowsing(*key);
}

Cmd List::updateFiltering(const KeyMsg& key) {
  if (kAcceptFilter.Matches(key)) {
    // Accepting an empty filter is the same as cancelling it: the state goes back to Unfiltered
    // and the highlight stays on its entry.
    if (filter_.Value().empty()) {
      resetFilter();
    } else {
      filterState_ = FilterState::FilterApplied;
    }
  } else if (kCancelFilter.Matches(key)) {
    resetFilter();
  } else if (filter_.Update(key)) {
    applyFilter();
    index_ = 0;
  }
  return {};
}

Cmd List::updateBrowsing(const KeyMsg& key) {
  // perPage is never 0, so the divisions below cannot divide by zero.
  const std::size_t page = perPage();
  if (kUp.Matches(key)) {
    if (index_ > 0) moveTo(index_ - 1);
  } else if (kDown.Matches(key)) {
    moveTo(index_ + 1);
  } else if (kPrevPage.Matches(key)) {
    // On the first page nothing happens. Elsewhere the highlight goes back a full page and keeps
    // its row on the page.
    if (index_ >= page) moveTo(index_ - page);
  } else if (kNextPage.Matches(key)) {
    // This moves only when a later page exists, and moveTo clamps to the last entry. With 7
    // entries and 3 per page, index 4 goes to 7, clamped to 6; index 6, on the last page, stays.
    if (index_ / page + 1 < pageCount()) moveTo(index_ + page);
  } else if (kFirst.Matches(key)) {
    moveTo(0);
  } else if (kLast.Matches(key)) {
    if (!visible_.empty()) moveTo(visible_.size() - 1);
  } else if (kFilter.Matches(key)) {
    // Coming from an applied filter keeps its text and re-ranks with it. Coming from Unfiltered
    // the text is empty, because resetFilter cleared it, so every entry shows. The full help
    // closes because the filtering help is a single line.
    filterState_ = FilterState::Filtering;
    showFullHelp_ = false;
    applyFilter();
    index_ = 0;
  } else if (filterState_ == FilterState::FilterApplied && kClearFilter.Matches(key)) {
    resetFilter();
  } else if (kMoreHelp.Matches(key)) {
    showFullHelp_ = !showFullHelp_;
  } else if (kQuit.Matches(key)) {
    return Quit();
  }
  return {};
}

void List::moveTo(std::size_t index) {
  // With no entries, index_ stays 0.
  if (visible_.empty()) return;
  index_ = std::min(index, visible_.size() - 1);
}

void List::applyFilter() {
  const std::string pattern = filter_.Value();
  visible_.clear();
  // Unfiltered ignores any text the editor holds. An empty pattern shows every entry in item
  // order, even while filtering.
  if (filterState_ == FilterState::Unfiltered || pattern.empty()) {
    for (std::size_t i = 0; i < items_.size(); ++i) visible_.push_back(i);
  } else {
    std::vector<std::string> values;
    for (const auto& item : items_) values.push_back(item->FilterValue());
    // FuzzyRank returns positions in values, which are also positions in items_, in display order.
    // Entries it leaves out are hidden.
    visible_ = FuzzyRank(pattern, values);
  }
  // index_ is kept as a position in visible_, not as an item, and then clamped. An empty result
  // gives 0.
  index_ = visible_.empty() ? 0 : std::min(index_, visible_.size() - 1);
}

// Back to every entry, the highlight staying on the entry it was on.
void List::resetFilter() {
  // selected is a position in items_. Once unfiltered, visible_ is every position in order, so the
  // same number lands on the same entry: visible_ [5, 2] with index_ 1 gives index_ 2.
  const std::size_t selected = visible_.empty() ? 0 : visible_[index_];
  filterState_ = FilterState::Unfiltered;
  filter_.SetValue("");
  applyFilter();
  // When there are entries, selected is already below visible_.size(); the clamp only turns the
  // empty case into 0.
  index_ = std::min(selected, visible_.empty() ? 0 : visible_.size() - 1);
}

std::size_t List::perPage() const {
  // Counts the lines around the entries. With the status bar, a one-line help and a height of 20,
  // fixed is 7 and room is 14. That gives 4 entries, drawn in 11 lines, 18 lines in all. A height
  // that is too small, or 0, still gives 1.
  int fixed = 2;                   // title, blank line
  if (showStatusBar_) fixed += 2;  // status bar, blank line
  fixed += 1;                      // pagination
  // helpLines depends on the state, the width and the owner's keys, so the page size changes with
  // them, for example when the full help opens.
  if (showHelp_) fixed += 1 + static_cast<int>(helpLines().size());
  const int room = height_ - fixed + 1;  // the last entry needs no blank line after it
  return static_cast<std::size_t>(std::max(1, room / static_cast<int>(kEntryLines)));
}

std::size_t List::pageCount() const {
  const std::size_t page = perPage();
  // Rounds up, and is at least 1 even with no entries.
  return std::max<std::size_t>(1, (visible_.size() + page - 1) / page);
}

std::vector<KeyBinding> List::extraBindings() const {
  std::vector<KeyBinding> extras;
  if (!extraKeys_) return extras;
  for (KeyBinding& binding : extraKeys_()) {
    // A binding without a help key still takes its keys (see takenKeys) but is not shown.
    if (!binding.helpKey.empty()) extras.push_back(std::move(binding));
  }
  return extras;
}

// The keys the owner handles before the list sees them: those of its extra bindings, shown in
// the help or not.
std::vector<std::string> List::takenKeys() const {
  std::vector<std::string> taken;
  if (!extraKeys_) return taken;
  for (const KeyBinding& binding : extraKeys_()) {
    taken.insert(taken.end(), binding.keys.begin(), binding.keys.end());
  }
  return taken;
}

// The help in columns: one for the short help, several for the full help, the list's own keys in
// the order of its key map and then the owner's extra bindings. A key the owner takes is not
// offered for what the list would do with it.
std::vector<std::vector<KeyBinding>> List::helpColumns() const {
  const std::vector<KeyBinding> extras = extraBindings();
  const std::vector<std::string> taken = takenKeys();
  // Only the list's own bindings lose taken keys. The owner's extras are shown as given, after
  // them.
  auto own = [&taken](std::vector<KeyBinding> bindings) {
    std::vector<KeyBinding> shown;
    for (KeyBinding& binding : bindings) {
      KeyBinding left = withoutTaken(std::move(binding), taken);
      if (!left.helpKey.empty()) shown.push_back(std::move(left));
    }
    return shown;
  };
  if (filterState_ == FilterState::Filtering) {
    // While filtering, the help shows only accept and cancel, followed by the extras.
    std::vector<KeyBinding> line = own({kAcceptFilter, kCancelFilter});
    line.insert(line.end(), extras.begin(), extras.end());
    return {line};
  }
  std::vector<KeyBinding> filterKeys = {kFilter};
  // The esc entry shows only when it would clear a filter.
  if (filterState_ == FilterState::FilterApplied) filterKeys.push_back(kClearFilter);
  if (!showFullHelp_) {
    std::vector<KeyBinding> line = {kUp, kDown};
    line.insert(line.end(), filterKeys.begin(), filterKeys.end());
    line.insert(line.end(), {kMoreHelp, kQuit});
    line = own(std::move(line));
    line.insert(line.end(), extras.begin(), extras.end());
    return {line};
  }
  std::vector<std::vector<KeyBinding>> columns = {
      own({kUp, kDown, kPrevPage, kNextPage, kFirst, kLast}), own(filterKeys),
      own({kLessHelp, kQuit}), extras};
  // A column left empty, because the owner took all its keys or gave no extras, is dropped so that
  // no gap shows for it.
  std::erase_if(columns, [](const auto& column) { return column.empty(); });
  return columns;
}

// The short help on one line; the full help in columns side by side, a column that would go past
// the width starting a new band of rows below the others.
std::vector<std::string> List::helpLines() const {
  const auto columns = helpColumns();
  // The short help, as a single column, goes on one line joined by " • ". The full help is laid
  // out in columns even when only one is left.
  if (columns.size() == 1 && !showFullHelp_) {
    std::string line;
    for (const KeyBinding& binding : columns[0]) {
      if (!line.empty()) line += kHelpSeparator.Render(" • ");
      line += helpEntry(binding);
    }
    return {line};
  }
  std::vector<std::string> lines;
  std::vector<std::string> band;
  std::size_t bandWidth = 0;
  for (const std::vector<KeyBinding>& column : columns) {
    std::size_t keyWidth = 0;
    // Help keys are padded to the widest key in the column so that the texts line up.
    for (const KeyBinding& b : column) keyWidth = std::max(keyWidth, core::DisplayWidth(b.helpKey));
    std::vector<std::string> cells;
    std::size_t width = 0;
    for (const KeyBinding& b : column) {
      const std::string padding(keyWidth - core::DisplayWidth(b.helpKey), ' ');
      cells.push_back(kHelpKey.Render(b.helpKey) + padding + " " + kHelpText.Render(b.helpText));
      width = std::max(width, core::DisplayWidth(cells.back()));
    }
    // band holds the rows of the columns placed side by side so far, and bandWidth is the number
    // of columns they span. With widths 20 and 15 and a width_ of 30, the second column would
    // start at 24 and end at 39, past 30. The first band's rows go out, and the second column
    // starts a new band. A column alone in its band is never moved, even if it is too wide; with
    // width_ 0 there is no wrapping.
    std::size_t start = band.empty() ? 0 : bandWidth + kHelpColumnGap;
    if (!band.empty() && width_ > 0 && start + width > static_cast<std::size_t>(width_)) {
      lines.insert(lines.end(), band.begin(), band.end());
      band.clear();
      start = 0;
    }
    // A taller column adds rows, which start empty and get the whole of start as padding.
    if (band.size() < cells.size()) band.resize(cells.size());
    for (std::size_t row = 0; row < cells.size(); ++row) {
      // No row is wider than bandWidth, so start minus its width cannot underflow.
      band[row] += std::string(start - core::DisplayWidth(band[row]), ' ') + cells[row];
    }
    bandWidth = start + width;
  }
  lines.insert(lines.end(), band.begin(), band.end());
  return lines;
}

std::string List::titleLine() const {
  if (filterState_ == FilterState::Filtering) {
    // The editor gets the width left after the prompt and scrolls to keep its cursor in view. It
    // is drawn focused, so the terminal cursor is placed in the filter.
    const int room = std::max(width_ - static_cast<int>(kFilterPrompt.size()), 0);
    return std::string(kFilterPrompt) + filter_.View(true, static_cast<std::size_t>(room));
  }
  // The spaces pad the coloured background around the title; truncation marks a cut with an
  // ellipsis.
  const std::string title = " " + title_ + " ";
  return kTitle.Render(width_ > 0 ? Truncate(title, static_cast<std::size_t>(width_), "…") : title);
}

std::string List::statusLine() const {
  const std::string pattern = filter_.Value();
  std::string status;
  if (items_.empty()) {
    status = "Aucune entrée";
  } else if (filterState_ == FilterState::Unfiltered || pattern.empty()) {
    status = plural(items_.size());
  } else {
    status =
        "“" + pattern + "” : " + std::to_string(visible_.size()) + " sur " + plural(items_.size());
  }
  return kStatus.Render(width_ > 0 ? Truncate(status, static_cast<std::size_t>(width_), "…")
                                   : status);
}

std::vector<std::string> List::entryLines() const {
  std::vector<std::string> lines;
  // A width of 0 draws no entries, not even the empty-list message.
  if (width_ == 0) return lines;
  // Two columns go to the gutter: "│ " on the highlighted entry and "  " on the others.
  const auto room = static_cast<std::size_t>(std::max(width_ - 2, 0));
  if (visible_.empty()) {
    lines.push_back("  " +
                    kEmpty.Render(items_.empty() ? "Aucune entrée." : "Aucune correspondance."));
    return lines;
  }
  const std::size_t page = perPage();
  // The page shown is the one holding the highlight: with 4 per page and index_ 9, entries 8 to
  // 11.
  const std::size_t first = index_ / page * page;
  const std::size_t end = std::min(first + page, visible_.size());
  for (std::size_t i = first; i < end; ++i) {
    const Item& item = *items_[visible_[i]];
    const std::string title = Truncate(item.Title(), room, "…");
    const std::string description = Truncate(item.Description(), room, "…");
    // A blank line goes between entries and none after the last, matching perPage's count of 3
    // lines less 1.
    if (i > first) lines.emplace_back();
    if (i == index_) {
      lines.push_back(kSelected.Render("│ " + title));
      lines.push_back(kSelected.Render("│ ") + kSelectedDescription.Render(description));
    } else {
      lines.push_back("  " + kEntryTitle.Render(title));
      lines.push_back("  " + kEntryDescription.Render(description));
    }
  }
  return lines;
}

std::string List::paginationLine() const {
  const std::size_t pages = pageCount();
  // A single page still produces a line, an empty one, so the help stays below it.
  if (pages < 2) return "";
  const std::size_t current = index_ / perPage();
  // The dots need 2 columns a page after 2 leading ones. When they don't fit, the page shows as a
  // number: 5 pages at a width of 10 need 12, so the line reads "3/5". A width of 0 always gives
  // the number.
  if (static_cast<int>(pages * 2) + 2 > width_) {
    return "  " + kStatus.Render(std::to_string(current + 1) + "/" + std::to_string(pages));
  }
  std::string dots = " ";
  for (std::size_t p = 0; p < pages; ++p)
    dots += " " + (p == current ? kDotOn.Render("•") : kDotOff.Render("◦"));
  return dots;
}

std::string List::View() const {
  std::vector<std::string> lines = {titleLine(), ""};
  if (showStatusBar_) {
    lines.push_back(statusLine());
    lines.emplace_back();
  }
  const std::vector<std::string> entries = entryLines();
  lines.insert(lines.end(), entries.begin(), entries.end());
  if (height_ > 0) {
    // Pads the entry area to a full page's lines, so the pagination and help stay on the same rows
    // when the last page is short or the list is empty.
    const std::size_t area = perPage() * kEntryLines - 1;
    for (std::size_t i = entries.size(); i < area; ++i) lines.emplace_back();
  }
  lines.push_back(paginationLine());
  if (showHelp_) {
    lines.emplace_back();
    for (const std::string& line : helpLines()) {
      // Help lines are cut to the width, which also trims a help column wider than the whole
      // width.
      lines.push_back(width_ > 0 ? Truncate(line, static_cast<std::size_t>(width_), "…") : line);
    }
  }
  std::string out;
  // Lines are joined with no trailing newline.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace brenvik::term
