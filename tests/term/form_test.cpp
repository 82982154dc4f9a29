/*
 * Tests the terminal forms through their key handling and their drawn text: confirm, select and
 * input fields inside a Form, the LineEditor behind the text fields, and RunForm without a
 * terminal. Keys are fed in as KeyMsg values through press, and views are compared with their ANSI
 * escapes stripped by plain or rows. Each case builds fresh fields, since a Form is given pointers
 * to fields declared beside it and changes their values in place.
 */
#include "term/form.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "core/text.h"
#include "term/fields.h"
#include "term/line_editor.h"
#include "term/renderer.h"

namespace brenvik::term {
namespace {

// Colours on, whatever the test's output is, so that the grey placeholder can be seen.
const bool kColours = setenv("CLICOLOR_FORCE", "1", 1) == 0;

// Presses the keys in turn; true when the form asked to end.
bool press(Form& form, const std::vector<std::string>& keys) {
  bool quit = false;
  // quit is overwritten on each key, so only the last key's answer is returned.
  for (const auto& key : keys) quit = form.Update(KeyMsg{key}).IsQuit();
  return quit;
}

// Compares views as a terminal shows them, without the colour escapes that kColours turns on.
std::string plain(const Model& model) { return core::StripANSI(model.View()); }

TEST(ConfirmField, AnswersFromItsKeys) {
  // answered says whether the keys end the form; value is the field's answer afterwards, answered
  // or not.
  const struct {
    std::vector<std::string> keys;
    bool answered;
    bool value;
  } cases[] = {
      {{"enter"}, true, false},
      {{"y"}, true, true},
      {{"Y"}, true, true},
      {{"n"}, true, false},
      {{"left", "N"}, true, false},
      {{"left", "enter"}, true, true},
      {{"right", "enter"}, true, true},
      {{"h", "l"}, false, false},
      {{"l"}, false, true},
      {{"x", "space"}, false, false},
  };
  // A fresh field per case: No is selected at first, so enter alone answers false, while y or n
  // answer at once whatever is selected.
  for (const auto& c : cases) {
    ConfirmField field("Continuer ?");
    Form form({&field});
    EXPECT_EQ(press(form, c.keys), c.answered) << testing::PrintToString(c.keys);
    EXPECT_EQ(field.Value(), c.value) << testing::PrintToString(c.keys);
    // No case cancels, so ending the form here always means submitting it.
    EXPECT_EQ(form.Submitted(), c.answered);
  }
}

TEST(ConfirmField, ShowsBothButtonsAndMarksTheSelection) {
  ConfirmField field("Supprimer la session ?");
  Form form({&field});
  // The selected button is bracketed and the other padded to the same width, so the line keeps its
  // length of 15 as the selection moves.
  EXPECT_EQ(plain(form), "┃ Supprimer la session ?\n┃   Yes    [ No ]");
  press(form, {"left"});
  EXPECT_EQ(plain(form), "┃ Supprimer la session ?\n┃ [ Yes ]    No  ");
  ConfirmField yes("Lancer les migrations ?");
  // SetValue(true) selects the first button before anything is drawn; SetLabels renames both
  // buttons.
  yes.SetValue(true).SetLabels("Oui", "Non");
  EXPECT_NE(yes.View(true, 80).find("[ Oui ]"), std::string::npos);
}

TEST(Form, CtrlCOrEscCancelsAndEverythingIsErasedAtTheEnd) {
  // Either cancel key ends the form as aborted, after left has moved the selection to Yes.
  for (const std::string cancel : {"ctrl+c", "esc"}) {
    ConfirmField field("Continuer ?");
    InputField name("Nom");
    Form form({&field, &name});
    press(form, {"left"});
    EXPECT_TRUE(press(form, {cancel})) << cancel;
    EXPECT_TRUE(form.Aborted()) << cancel;
    EXPECT_TRUE(field.Value());  // the selection at that moment
    // An ended form draws nothing, whether cancelled or, as below, answered.
    EXPECT_EQ(form.View(), "");
    EXPECT_FALSE(press(form, {"enter"}));  // an ended form takes no more keys
  }
  // In a text field too, where other keys edit the text.
  InputField text("Nom");
  text.SetValue("prod");
  Form typing({&text});
  // x is typed into the text, yet esc still ends the form instead of being edited in.
  EXPECT_TRUE(press(typing, {"x", "esc"}));
  EXPECT_TRUE(typing.Aborted());

  ConfirmField other("Continuer ?");
  Form answered({&other});
  press(answered, {"y"});
  EXPECT_EQ(answered.View(), "");
}

TEST(SelectField, StartsOnItsValueAndMoves) {
  const std::vector<Option> php = {
      {"PHP 8.4 (recommandée)", "8.4"}, {"PHP 8.3", "8.3"}, {"PHP 8.2", "8.2"}};
  SelectField field("Version PHP", php);
  // The list opens on the option whose value was set, marked with >.
  field.SetValue("8.3");
  Form form({&field});
  EXPECT_EQ(plain(form), "┃ Version PHP\n┃   PHP 8.4 (recommandée)\n┃ > PHP 8.3\n┃   PHP 8.2");
  const struct {
    std::vector<std::string> keys;
    std::string want;
  } cases[] = {
      {{}, "8.3"},         {{"down"}, "8.2"}, {{"j", "j"}, "8.2"},   {{"up"}, "8.4"},
      {{"k", "k"}, "8.4"}, {{"G"}, "8.2"},    {{"end", "g"}, "8.4"}, {{"home"}, "8.4"},
  };
  // Each case starts again on 8.3 and ends with enter, which submits since this is the only field;
  // moves stop at the ends, so j j from 8.3 stays on 8.2 and g after end goes back to the top.
  for (const auto& c : cases) {
    SelectField f("Version PHP", php);
    f.SetValue("8.3");
    Form fm({&f});
    std::vector<std::string> keys = c.keys;
    keys.push_back("enter");
    EXPECT_TRUE(press(fm, keys));
    EXPECT_EQ(f.Value(), c.want) << testing::PrintToString(c.keys);
  }
  SelectField unknown("Version PHP", php);
  unknown.SetValue("7.4");
  // A value that no option has leaves the first option selected; with no options the value is
  // empty.
  EXPECT_EQ(unknown.Value(), "8.4");
  EXPECT_EQ(SelectField("Rien", {}).Value(), "");
}

TEST(SelectField, ShowsAWindowOfALongList) {
  // Twenty options, d1.fr to d20.fr, each with its number as the value.
  std::vector<Option> domains;
  for (int i = 1; i <= 20; ++i)
    domains.push_back({"d" + std::to_string(i) + ".fr", std::to_string(i)});
  SelectField field("Quel domaine ?", domains);
  field.SetValue("12");
  const std::string view = core::StripANSI(field.View(true, 80));
  // A long list shows its position, here (12/20), on the line under the title.
  EXPECT_NE(view.find("Quel domaine ?\n(12/20)\n"), std::string::npos);
  EXPECT_NE(view.find("> d12.fr"), std::string::npos);
  // Nine line breaks make ten lines in all, title and position included, so only part of the list
  // is drawn, and not its start.
  EXPECT_EQ(std::count(view.begin(), view.end(), '\n'), 9);
  EXPECT_EQ(view.find("d1.fr"), std::string::npos);
}

TEST(InputField, EditsItsStartingValue) {
  // Every case starts from production with the cursor at its end: four backspaces leave produc and
  // ix is typed on; left, left puts the cursor before the last o, delete removes it and ctrl+k
  // drops the n after it, leaving producti; ctrl+a then right keeps only the p before é t é; a
  // space key is typed as text.
  const struct {
    std::vector<std::string> keys;
    std::string want;
  } cases[] = {
      {{}, "production"},
      {{"backspace", "backspace", "backspace", "backspace", "i", "x"}, "producix"},
      {{"ctrl+u", "s", "t", "a", "g", "i", "n", "g"}, "staging"},
      {{"home", "p", "r", "e", "-"}, "pre-production"},
      {{"left", "left", "delete", "ctrl+k"}, "producti"},
      {{"ctrl+a", "right", "ctrl+k", "é", "t", "é"}, "pété"},
      {{"ctrl+u", " ", "z"}, " z"},
  };
  for (const auto& c : cases) {
    InputField field("Nom de l'environnement");
    field.SetValue("production").SetPlaceholder("production");
    Form form({&field});
    std::vector<std::string> keys = c.keys;
    keys.push_back("enter");
    EXPECT_TRUE(press(form, keys));
    EXPECT_EQ(field.Value(), c.want) << testing::PrintToString(c.keys);
  }
}

TEST(InputField, ShowsTitleDescriptionGreyPlaceholderAndMask) {
  InputField name("Nom du sous-domaine (ex: api, staging, app)");
  name.SetPlaceholder("app");
  // Drawn focused at width 80 with nothing typed yet.
  const std::string view = name.View(true, 80);
  EXPECT_EQ(core::StripANSI(view), "Nom du sous-domaine (ex: api, staging, app)\n> app");
  // The placeholder comes right after the cursor mark, wrapped in a grey colour and a reset;
  // kColours is what makes the grey appear here.
  EXPECT_NE(view.find(std::string(kCursorMark) + "\x1b[90mapp\x1b[0m"), std::string::npos)
      << testing::PrintToString(view);
  EXPECT_EQ(name.Value(), "");  // a hint only

  InputField folder("Dossier de build à déployer");
  folder.SetDescription("Généré par la commande de build").SetValue("dist");
  // Unfocused, the description goes on a line of its own between the title and the value.
  EXPECT_EQ(core::StripANSI(folder.View(false, 80)),
            "Dossier de build à déployer\nGénéré par la commande de build\n> dist");

  InputField token("Collez votre token (bvk_*)");
  token.SetMasked(true);
  Form form({&token});
  press(form, {"b", "v", "k", "_", "s", "3", "c"});
  const std::string masked = plain(form);
  // Seven typed characters are drawn as seven asterisks, and none of the text shows.
  EXPECT_NE(masked.find("> *******"), std::string::npos);
  EXPECT_EQ(masked.find("s3c"), std::string::npos);
  press(form, {"enter"});
  EXPECT_EQ(token.Value(), "bvk_s3c");
}

// Without colours a grey placeholder would read as typed text: it is not drawn at all. The
// terminal's cursor shows where typing goes, whatever the colours.
TEST(LineEditor, PlaceholderOnlyInColourAndTheCursorMarked) {
  LineEditor editor;
  editor.SetPlaceholder("app");
  // With the Ascii profile the placeholder is dropped: a focused empty editor draws only the
  // cursor mark, an unfocused one nothing.
  EXPECT_EQ(editor.View(true, 0, ColorProfile::Ascii), kCursorMark);
  EXPECT_EQ(editor.View(false, 0, ColorProfile::Ascii), "");
  EXPECT_EQ(core::StripANSI(editor.View(true, 0, ColorProfile::ANSI)), "app");
  for (const std::string key : {"a", "p", "p"}) editor.Update({key});
  const std::string mark(kCursorMark);
  EXPECT_EQ(editor.View(true, 0, ColorProfile::Ascii), "app" + mark);
  editor.Update({"left"});
  // left moves the mark in front of the last p; unfocused, no mark is drawn at all.
  EXPECT_EQ(editor.View(true, 0, ColorProfile::Ascii), "ap" + mark + "p");
  EXPECT_EQ(editor.View(false, 0, ColorProfile::Ascii), "app");
}

// A user-perceived character is erased, crossed and drawn whole: a family of three, an accented
// letter written with a combining mark, a flag, a Hangul syllable of three jamos.
TEST(LineEditor, EditsWholeCharacters) {
  const std::string family = "👨‍👩‍👧";
  const std::string accent = "e\u0301";
  const std::string jamos = "\u1100\u1161\u11A8";
  // The value is prod, then the family, the accent, the flag and the Hangul syllable; one
  // backspace takes the syllable, four take all but prod, and four rights from home cross p, r, o
  // and d, so delete takes the family.
  const struct {
    std::vector<std::string> keys;
    std::string want;
  } cases[] = {
      {{"backspace"}, "prod" + family + accent + "🇫🇷"},
      {{"backspace", "backspace"}, "prod" + family + accent},
      {{"backspace", "backspace", "backspace"}, "prod" + family},
      {{"backspace", "backspace", "backspace", "backspace"}, "prod"},
      {{"left", "left", "backspace"}, "prod" + family + "🇫🇷" + jamos},
      {{"home", "right", "right", "right", "right", "delete"}, "prod" + accent + "🇫🇷" + jamos},
      {{"left", "x"}, "prod" + family + accent + "🇫🇷x" + jamos},
      // A combining mark typed after a letter joins it; the cursor stays after the whole.
      {{"home", "e", "\u0301", "x", "backspace", "backspace"},
       "prod" + family + accent + "🇫🇷" + jamos},
  };
  for (const auto& c : cases) {
    LineEditor editor;
    editor.SetValue("prod" + family + accent + "🇫🇷" + jamos);
    for (const std::string& key : c.keys) editor.Update({key});
    EXPECT_EQ(editor.Value(), c.want) << testing::PrintToString(c.keys);
  }
  LineEditor masked;
  masked.SetMasked(true);
  masked.SetValue(family + accent);
  // Two characters, however many code points they hold, give two asterisks.
  EXPECT_EQ(core::StripANSI(masked.View(false)), "**");
}

TEST(LineEditor, ScrollsToKeepTheCursorInView) {
  LineEditor editor;
  editor.SetValue("abcdefghij");
  // At width 5 with the cursor at the end only ghij is drawn; at home the first five letters are;
  // with no width given, all of them.
  EXPECT_EQ(core::StripANSI(editor.View(true, 5)), "ghij");
  editor.Update({"home"});
  EXPECT_EQ(core::StripANSI(editor.View(true, 5)), "abcde");
  EXPECT_EQ(core::StripANSI(editor.View(true)), "abcdefghij");
  editor.SetMasked(true);
  // Unfocused and masked, width 0 still draws all ten letters as asterisks.
  EXPECT_EQ(core::StripANSI(editor.View(false, 0)), "**********");
}

TEST(Form, AnswersSeveralFieldsOnOnePage) {
  InputField name("Nom de l'environnement");
  name.SetValue("production").SetPlaceholder("production");
  InputField branch("Branche git à déployer");
  branch.SetValue("main");
  SelectField php("Version PHP", {{"PHP 8.4 (recommandée)", "8.4"}, {"PHP 8.3", "8.3"}});
  Form form({&name, &branch, &php});
  // Only the focused field has the ┃ gutter; the others are indented by two spaces.
  const std::string first = plain(form);
  EXPECT_NE(first.find("┃ Nom de l'environnement\n┃ > production"), std::string::npos) << first;
  EXPECT_NE(first.find("  Branche git à déployer\n  > main"), std::string::npos);
  EXPECT_NE(first.find("  Version PHP\n  > PHP 8.4 (recommandée)"), std::string::npos);

  // enter on a field that is not the last moves the focus to the next one and does not end the
  // form.
  EXPECT_FALSE(press(form, {"ctrl+u", "s", "enter"}));
  EXPECT_NE(plain(form).find("┃ Branche git à déployer"), std::string::npos);
  // From the branch field, tab goes to the select, shift+tab back to the branch, then to the name,
  // where x is added after s; two tabs then reach the select, and down picks 8.3.
  EXPECT_FALSE(press(form, {"tab", "shift+tab", "shift+tab", "x", "tab", "tab", "down"}));
  // enter on the last field submits the whole form.
  EXPECT_TRUE(press(form, {"enter"}));
  EXPECT_TRUE(form.Submitted());
  EXPECT_EQ(name.Value(), "sx");
  EXPECT_EQ(branch.Value(), "main");
  EXPECT_EQ(php.Value(), "8.3");
}

// The lines of a view as a terminal shows them: without the spaces that pad them.
std::vector<std::string> rows(const std::string& text) {
  // find gives npos for the last line, whose substr then runs to the end, and the loop stops after
  // pushing it; text that ends in a newline yields an empty last row.
  std::vector<std::string> out;
  for (std::size_t start = 0, nl = 0; nl != std::string::npos; start = nl + 1) {
    nl = text.find('\n', start);
    std::string line = text.substr(start, nl - start);
    // For a row of spaces only, find_last_not_of is npos and npos + 1 wraps to 0, so the whole row
    // is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out.push_back(line);
  }
  return out;
}

// Titles, descriptions and options longer than the terminal go on over the next lines, broken
// between words; nothing is cut.
TEST(Form, WrapsLongTextsToTheTerminalsWidth) {
  const std::string question =
      "L'environnement 'production' existe déjà dans .brenvik.yml (domaine actuel : ancien.fr) — "
      "le remplacer par boutique-zoe.fr ?";
  ConfirmField replace(question);
  Form form({&replace});
  // The width comes as a message, as on a terminal resize; rows are wrapped so that the gutter and
  // the text together fit the 40 columns.
  form.Update(WindowSizeMsg{40, 24});
  EXPECT_EQ(rows(plain(form)), (std::vector<std::string>{
                                   "┃ L'environnement 'production' existe",
                                   "┃ déjà dans .brenvik.yml (domaine actuel",
                                   "┃ : ancien.fr) — le remplacer par",
                                   "┃ boutique-zoe.fr ?",
                                   "┃   Yes    [ No ]",
                               }));

  SelectField service("Quel service héberge cette application ?",
                      {{"Hébergement Pro — boutique-zoe.fr (cpanel)", "1"},
                       {"Hébergement Starter — atelier-zoe.com (cpanel)", "2"}});
  InputField folder("Dossier de build à déployer");
  folder.SetDescription(
      "Généré par la commande de build (ex: dist pour Vite, build pour Create React App)");
  Form options({&service, &folder});
  options.Update(WindowSizeMsg{30, 24});
  const std::vector<std::string> lines = rows(plain(options));
  // Every row, gutter included, fits the 30 columns.
  for (const std::string& line : lines) EXPECT_LE(core::DisplayWidth(line), 30u) << line;
  // Wrapped options keep their indent, under the > or the two spaces.
  EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 6), (std::vector<std::string>{
                                                               "┃ Quel service héberge cette",
                                                               "┃ application ?",
                                                               "┃ > Hébergement Pro —",
                                                               "┃   boutique-zoe.fr (cpanel)",
                                                               "┃   Hébergement Starter —",
                                                               "┃   atelier-zoe.com (cpanel)",
                                                           }));
  // The unfocused input field keeps its two-space gutter and wraps its description too.
  EXPECT_EQ(lines[8], "  Généré par la commande de");
}

// A form taller than the terminal shows the field being answered, its question first.
TEST(Form, KeepsTheFocusedFieldInViewOnAShortTerminal) {
  InputField name("Nom de l'environnement");
  name.SetValue("production");
  InputField branch("Branche git à déployer");
  branch.SetValue("main");
  SelectField php("Version PHP", {{"PHP 8.4", "8.4"}, {"PHP 8.3", "8.3"}, {"PHP 8.2", "8.2"}});
  Form form({&name, &branch, &php});
  form.Update(WindowSizeMsg{80, 5});
  // At first the focused name field is shown from its title, and the view is cut to exactly five
  // rows.
  EXPECT_EQ(rows(plain(form)).front(), "┃ Nom de l'environnement");
  EXPECT_EQ(rows(plain(form)).size(), 5u);
  // Two enters move the focus to the select; the view then ends on its last option, above its
  // title the blank row before it.
  press(form, {"enter", "enter"});
  EXPECT_EQ(rows(plain(form)), (std::vector<std::string>{
                                   "",
                                   "┃ Version PHP",
                                   "┃ > PHP 8.4",
                                   "┃   PHP 8.3",
                                   "┃   PHP 8.2",
                               }));
  // At three rows the select cannot be shown whole, and its question is still the first row.
  form.Update(WindowSizeMsg{80, 3});
  EXPECT_EQ(rows(plain(form)).front(), "┃ Version PHP");
}

TEST(RunForm, FailsAtOnceWithoutATerminal) {
  int fds[2];
  // Standard input becomes the read end of a pipe whose write end stays open, so a read would wait
  // instead of ending; it is restored before any check, so a failing assertion cannot leave it
  // redirected.
  ASSERT_EQ(::pipe(fds), 0);
  const int savedInput = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ConfirmField field("Continuer ?");
  const core::Status status = RunForm({&field});
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(status.has_value());
  // The error names the cause and is not taken for the user cancelling.
  EXPECT_EQ(status.error().Message(), "l'entrée standard n'est pas un terminal");
  EXPECT_FALSE(IsUserAborted(status.error()));
}

}  // namespace
}  // namespace brenvik::term
