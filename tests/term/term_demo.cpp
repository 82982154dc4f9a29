// A small program on the terminal layer, driven by the terminal tests in tmux:
//   term_demo list [--pidfile F]     a full-screen list; prints the highlighted entry at the end
//   term_demo confirm [--pidfile F]  the yes/no prompt between two printed lines
//   term_demo form [--pidfile F]     a form of three fields between two printed lines
//   term_demo throw                  a model that throws at the first key
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "term/fields.h"
#include "term/list.h"
#include "ui/confirm.h"

namespace {

using namespace brenvik;

class Fruit : public term::Item {
 public:
  explicit Fruit(std::string name) : name_(std::move(name)) {}
  std::string Title() const override { return name_; }
  std::string Description() const override { return "a fruit called " + name_; }
  std::string FilterValue() const override { return name_; }

 private:
  std::string name_;
};

// The list under a title that names the terminal's size.
class ListModel : public term::Model {
 public:
  ListModel() {
    std::vector<std::shared_ptr<const term::Item>> fruits;
    for (const char* name : {"apple", "banana", "cherry", "damson", "elderberry", "fig"}) {
      fruits.push_back(std::make_shared<Fruit>(name));
    }
    list_.SetItems(std::move(fruits));
  }
  term::Cmd Init() override { return {}; }
  term::Cmd Update(const term::Msg& msg) override {
    if (const auto* size = term::MsgAs<term::WindowSizeMsg>(msg)) {
      list_.SetTitle("Fruits " + std::to_string(size->width) + "x" + std::to_string(size->height));
      list_.SetSize(size->width, size->height);
    }
    return list_.Update(msg);
  }
  std::string View() const override { return list_.View(); }
  const term::List& list() const { return list_; }

 private:
  term::List list_;
};

class ThrowingModel : public term::Model {
 public:
  term::Cmd Init() override { return {}; }
  term::Cmd Update(const term::Msg& msg) override {
    if (term::MsgAs<term::KeyMsg>(msg)) throw std::runtime_error("boom");
    return {};
  }
  std::string View() const override { return "press a key"; }
};

int fail(const core::Error& err) {
  std::printf("error=%s\n", err.Message().c_str());
  return 1;
}

int runList() {
  ListModel model;
  if (auto status = term::RunProgram(model, {.altScreen = true}); !status) {
    return fail(status.error());
  }
  const term::Item* item = model.list().SelectedItem();
  std::printf("selected=%s\n", item ? item->Title().c_str() : "none");
  return 0;
}

int runConfirm() {
  std::printf("before\n");
  std::fflush(stdout);
  const core::Result<bool> answer = ui::Confirm("Continuer ?");
  if (!answer) return fail(answer.error());
  std::printf("answer=%s\n", *answer ? "true" : "false");
  return 0;
}

int runForm() {
  std::printf("before\n");
  std::fflush(stdout);
  term::InputField name("Nom de l'environnement");
  name.SetValue("production").SetPlaceholder("production");
  term::InputField token("Collez votre token");
  token.SetMasked(true);
  term::SelectField php("Version PHP", {{"PHP 8.4 (recommandée)", "8.4"}, {"PHP 8.3", "8.3"}});
  if (auto status = term::RunForm({&name, &token, &php}); !status) return fail(status.error());
  std::printf("name=%s token=%s php=%s\n", name.Value().c_str(), token.Value().c_str(),
              php.Value().c_str());
  return 0;
}

int runThrowing() {
  ThrowingModel model;
  if (auto status = term::RunProgram(model); !status) return fail(status.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc > 3 && std::string(argv[2]) == "--pidfile") std::ofstream(argv[3]) << getpid() << "\n";
  if (mode == "list") return runList();
  if (mode == "confirm") return runConfirm();
  if (mode == "form") return runForm();
  if (mode == "throw") return runThrowing();
  std::fprintf(stderr, "usage: term_demo list|confirm|form|throw [--pidfile FILE]\n");
  return 2;
}
