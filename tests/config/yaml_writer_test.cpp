#include "config/yaml_writer.h"

#include <gtest/gtest.h>

#include "config/project.h"

namespace brenvik::config {
namespace {

TEST(YAMLString, PlainOnlyWhenItReadsBackAsTheSameString) {
  const char* plain[] = {
      "main",    "npm run build", "public/build", ".",     "dist",
      "-v",      "a:b",           "a#b",          "8.4.1", "v8.2",
      "C:\\dir", "x, y [z] {w}",  "l'été",        "yes!",  "https://boutique.fr/api?x=1&y=2",
      "1.2.3.4", "2024-1-1x"};
  for (const char* text : plain) EXPECT_EQ(YAMLString(text), text);

  const std::pair<const char*, const char*> quoted[] = {
      {"", R"("")"},
      {"8.2", R"("8.2")"},
      {"8", R"("8")"},
      {"true", R"("true")"},
      {"No", R"("No")"},
      {"y", R"("y")"},
      {"off", R"("off")"},
      {"~", R"("~")"},
      {"null", R"("null")"},
      {"0x1F", R"("0x1F")"},
      {"0o17", R"("0o17")"},
      {"017", R"("017")"},
      {"1_000", R"("1_000")"},
      {"1:20", R"("1:20")"},
      {"1e3", R"("1e3")"},
      {".5", R"(".5")"},
      {"-.inf", R"("-.inf")"},
      {".NaN", R"(".NaN")"},
      {"2024-01-15", R"("2024-01-15")"},
      {"2001-12-14t21:59:43.10-05:00", R"("2001-12-14t21:59:43.10-05:00")"},
      {"<<", R"("<<")"},
      {"=", R"("=")"},
      {"-", R"("-")"},
      {"- item", R"("- item")"},
      {"key: value", R"("key: value")"},
      {"ends:", R"("ends:")"},
      {"a #note", R"("a #note")"},
      {"#x", R"("#x")"},
      {" lead", R"(" lead")"},
      {"trail ", R"("trail ")"},
      {"*ref", R"("*ref")"},
      {"&anchor", R"("&anchor")"},
      {"!tag", R"("!tag")"},
      {"|", R"("|")"},
      {">x", R"(">x")"},
      {"'q'", R"("'q'")"},
      {"\"dq\"", R"("\"dq\"")"},
      {"%x", R"("%x")"},
      {"@x", R"("@x")"},
      {"`x`", R"("`x`")"},
      {"{a}", R"("{a}")"},
      {"[a]", R"("[a]")"},
      {"?x", R"("?x")"},
      {"---", R"("---")"},
      {"two\nlines", R"("two\nlines")"},
      {"tab\there", R"("tab\there")"},
      {"back\\slash\x01", R"("back\\slash\x01")"},
      {"\u2028\u0085\uFEFF", R"("\L\x85\uFEFF")"},
  };
  for (const auto& [text, expected] : quoted) EXPECT_EQ(YAMLString(text), expected) << text;
  EXPECT_EQ(YAMLString(std::string(100, '9')), "\"" + std::string(100, '9') + "\"");
}

TEST(YAMLString, HostileStringsSurviveARoundTripAnywhere) {
  std::vector<std::string> texts = {
      "",
      " ",
      "8.2",
      "yes",
      "Yes",
      "ON",
      "null",
      "~",
      "-",
      "- x",
      "? x",
      ": x",
      "a: b",
      "a #b",
      "#",
      "---",
      "...",
      "'",
      "\"",
      "\\",
      "\\n",
      "\n",
      "a\nb\n",
      "\r\n",
      "\t",
      "\x7F",
      "\x1B[31m",
      std::string("nul\0byte", 8),
      "é",
      "日本語",
      "😀",
      "\u00A0",
      "\u0085",
      "\u2028",
      "\u2029",
      "\uFEFFbom",
      "{a: b}",
      "[1, 2]",
      "a, b",
      "&a",
      "*a",
      "!!str x",
      "%TAG",
      "@",
      "`",
      "|\n  lit",
      ">-",
      "<<",
      "=",
      "0x1F",
      "1e3",
      ".inf",
      "2024-01-15 10:00:00",
      "1:20:30",
      "C:\\Users\\me",
      "echo \"done\" && exit 0",
      "key:",
      std::string(2000, 'k'),
      std::string(200, '1'),
  };
  for (const std::string& text : texts) {
    ProjectConfig project{text, {}};
    EnvConfig env;
    env.Domain = text;
    env.Hooks.PreDeploy = {text, text};
    project.SetEnvironment(text, env);
    project.SetEnvironment("other", env);
    const std::string file = EncodeProject(project);
    auto decoded = DecodeProject(file);
    ASSERT_TRUE(decoded) << file << decoded.error().Message();
    EXPECT_EQ(*decoded, project) << file;
  }
}

TEST(YAMLWriter, IndentsByFourAndUsesExplicitKeysWhenTooLong) {
  YAMLWriter out;
  out.Mapping(0, "a");
  out.Sequence(1, "list", {"x", "z"});
  out.Value(1, std::string(1030, 'k'), "v");
  EXPECT_EQ(out.Text(), "a:\n    list:\n        - x\n        - z\n    ? " + std::string(1030, 'k') +
                            "\n    : v\n");
}

}  // namespace
}  // namespace brenvik::config
