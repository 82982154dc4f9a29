#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "term/key.h"
#include "term/line_editor.h"
#include "term/program.h"

namespace brenvik::term {

// An entry of a List.
class Item {
 public:
  virtual ~Item() = default;
  virtual std::string Title() const = 0;
  virtual std::string Description() const = 0;
  // The text the filter matches.
  virtual std::string FilterValue() const = 0;
};

enum class FilterState {
  Unfiltered,     // every entry shows
  Filtering,      // the filter is being typed; the entries follow each key
  FilterApplied,  // the filter is set; the entries it matches show
};

// A list of two-line entries (title and description, each cut to the width) under a title, with
// a highlighted entry, pages of as many entries as the height allows, a "/" filter that ranks
// entries by a fuzzy match of their FilterValue, a status bar and a help line. Nothing of the
// entries is drawn while the width is 0.
//
// Its keys: "up"/"k", "down"/"j" move; "left"/"h"/"pgup"/"b"/"u" and
// "right"/"l"/"pgdown"/"f"/"d" turn its pages; "home"/"g" and "end"/"G" go to the first and
// last entry; "/" opens the filter, where "enter", "tab", "shift+tab", "ctrl+k", "up", "ctrl+j"
// and "down" accept it and "esc" cancels it; "esc" clears an applied filter; "?" opens and
// closes the full help; "q", "esc" (without a filter) and "ctrl+c" return Quit. While the filter
// is typed, other keys edit it.
class List {
 public:
  explicit List(std::string title = "");

  void SetTitle(std::string title) { title_ = std::move(title); }
  void SetSize(int width, int height);
  void SetShowStatusBar(bool show) { showStatusBar_ = show; }
  void SetShowHelp(bool show) { showHelp_ = show; }
  // Bindings the owner handles before the list sees their keys, appended to the list's own
  // entries in the help (those without a help key are left out). The list's own entries leave
  // out the keys they take.
  void SetAdditionalHelpKeys(std::function<std::vector<KeyBinding>()> keys) {
    extraKeys_ = std::move(keys);
  }

  // Replaces every entry, in the given order. A filter being typed or applied keeps working on
  // the new entries.
  void SetItems(std::vector<std::shared_ptr<const Item>> items);

  // The highlighted entry, or nullptr when the list shows none.
  const Item* SelectedItem() const;
  FilterState GetFilterState() const { return filterState_; }

  Cmd Update(const Msg& msg);
  std::string View() const;

 private:
  Cmd updateFiltering(const KeyMsg& key);
  Cmd updateBrowsing(const KeyMsg& key);
  void applyFilter();
  void resetFilter();
  void moveTo(std::size_t index);
  std::size_t perPage() const;
  std::size_t pageCount() const;
  std::vector<KeyBinding> extraBindings() const;
  std::vector<std::string> takenKeys() const;
  std::vector<std::vector<KeyBinding>> helpColumns() const;
  std::vector<std::string> helpLines() const;
  std::string titleLine() const;
  std::string statusLine() const;
  std::vector<std::string> entryLines() const;
  std::string paginationLine() const;

  std::string title_;
  int width_ = 0;
  int height_ = 0;
  bool showStatusBar_ = true;
  bool showHelp_ = true;
  bool showFullHelp_ = false;
  std::function<std::vector<KeyBinding>()> extraKeys_;
  std::vector<std::shared_ptr<const Item>> items_;
  std::vector<std::size_t> visible_;  // positions in items_, in display order
  std::size_t index_ = 0;             // the highlight, a position in visible_
  FilterState filterState_ = FilterState::Unfiltered;
  LineEditor filter_;
};

}  // namespace brenvik::term
