#include "core/json.h"

#include <gtest/gtest.h>

#include <functional>

namespace brenvik::core {
namespace {

struct Record {
  std::string name;
  std::int64_t count = 0;
  bool flag = false;
  std::vector<std::string> items;
};

Status read(std::string_view text, Record& out) {
  auto doc = ParseJSON(text);
  if (!doc) return Fail(doc.error());
  return JSONFields(*doc, "Record")
      .Field("name", out.name)
      .Field("count", out.count)
      .Field("flag", out.flag)
      .Field("items", out.items)
      .Done();
}

TEST(JSONFields, ReadsForgivingly) {
  Record r;
  ASSERT_TRUE(read(R"({"NAME":"folded","name":"exact","Count":9223372036854775807,
                       "flag":true,"items":["a",null],"other":{"x":[1]}})",
                   r));
  EXPECT_EQ(r.name, "exact");
  EXPECT_EQ(r.count, INT64_MAX);
  EXPECT_TRUE(r.flag);
  EXPECT_EQ(r.items, (std::vector<std::string>{"a", ""}));

  Record untouched{"keep", 3, true, {"x"}};
  ASSERT_TRUE(read(R"({"name":null,"count":null,"flag":null,"items":null})", untouched));
  EXPECT_EQ(untouched.name, "keep");
  ASSERT_TRUE(read("null", untouched));

  Record replaced;
  ASSERT_TRUE(read("{\"name\":\"caf\xC3\xA9 \xFF\"}", replaced));
  EXPECT_EQ(replaced.name, "caf\xC3\xA9 \xEF\xBF\xBD");
}

TEST(JSONFields, WrongTypesAndBrokenDocumentsFail) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[]", "json: cannot unmarshal array into Record of type object"},
      {R"({"name":5})", "json: cannot unmarshal number into Record.name of type string"},
      {R"({"count":1.5})", "json: cannot unmarshal number 1.5 into Record.count of type int64"},
      {R"({"count":9223372036854775808})",
       "json: cannot unmarshal number into Record.count of type int64"},
      {R"({"flag":"yes"})", "json: cannot unmarshal string into Record.flag of type bool"},
      {R"({"items":["a",1]})", "json: cannot unmarshal number into Record.items of type string"},
      {"",
       "json: parse error at line 1, column 1: syntax error while parsing value - unexpected "
       "end of input; expected '[', '{', or a literal"},
  };
  for (const auto& [text, message] : cases) {
    Record r;
    auto status = read(text, r);
    ASSERT_FALSE(status) << text;
    EXPECT_EQ(status.error().Message(), message);
  }
  Record r;
  EXPECT_FALSE(read(R"({"name":"x")", r));
  // Never an echo of the document, which may hold a secret.
  for (const std::string_view text : {R"({"token": "bvk_secret)", R"({"token": bvk_secret})",
                                      "{\"token\": \"bvk_secret\n\"}"}) {
    auto cut = ParseJSON(text);
    ASSERT_FALSE(cut) << text;
    EXPECT_TRUE(cut.error().Message().starts_with("json: parse error at line "));
    EXPECT_EQ(cut.error().Message().find("bvk_"), std::string::npos) << cut.error().Message();
  }
  EXPECT_FALSE(read(std::string(100000, '[') + std::string(100000, ']'), r));
}

// Each value costs tens of bytes, each member of an object a search through the others: a
// document from outside holding too many is refused before it fills memory or takes hours.
TEST(ParseJSON, ADocumentHoldingTooMuchIsRefused) {
  const auto repeated = [](const std::function<std::string(std::size_t)>& item, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.append(i == 0 ? "" : ",").append(item(i));
    return out;
  };
  const auto same = [](std::string value) { return [value](std::size_t) { return value; }; };
  const auto member = [](std::size_t i) { return "\"k" + std::to_string(i) + "\": 0"; };
  const std::string refused =
      "json: document refusé : plus de 1000000 valeurs, ou un objet de plus de 1000 membres";
  const struct {
    std::string name;
    std::string text;
    bool parsed;
  } cases[] = {
      {"numbers", "[" + repeated(same("0"), kMaxJSONValues - 1) + "]", true},
      {"one number too many", "[" + repeated(same("0"), kMaxJSONValues) + "]", false},
      {"empty objects", "[" + repeated(same("{}"), kMaxJSONValues) + "]", false},
      {"deep arrays", std::string(kMaxJSONValues, '[') + std::string(kMaxJSONValues, ']'), true},
      {"deeper arrays", std::string(kMaxJSONValues + 1, '[') + std::string(kMaxJSONValues + 1, ']'),
       false},
      {"members", "{" + repeated(member, kMaxJSONMembers) + "}", true},
      {"one member too many", "{\"a\": {" + repeated(member, kMaxJSONMembers + 1) + "}}", false},
  };
  for (const auto& c : cases) {
    auto document = ParseJSON(c.text);
    EXPECT_EQ(document.has_value(), c.parsed) << c.name;
    if (!c.parsed && !document) {
      EXPECT_EQ(document.error().Message(), refused) << c.name;
    }
  }
  // A syntax error is reported as before, whatever the size.
  EXPECT_TRUE(ParseJSON("[" + repeated(same("0"), 10) + ",]")
                  .error()
                  .Message()
                  .starts_with("json: parse error at line 1, column 22: "));
}

TEST(DumpJSON, EscapesEachInvalidUTF8ByteInsteadOfThrowing) {
  JSON value = JSON::object();
  value["k"] = std::string("a\xFFz");
  EXPECT_EQ(DumpJSON(value), R"({"k":"a\ufffdz"})");
  // A truncated sequence is one escape per byte; a real U+FFFD stays as it is; names too.
  value = JSON::object();
  value["\xC3"] = std::string("\xE2\x82 \xEF\xBF\xBD \xED\xA0\x80");
  EXPECT_EQ(DumpJSON(value), R"({"\ufffd":"\ufffd\ufffd )"
                             "\xEF\xBF\xBD"
                             R"( \ufffd\ufffd\ufffd"})");
}

TEST(DumpJSON, LaysOutValidDocumentsLikeTheLibrary) {
  const JSON document = JSON::parse(R"({"s": "é \" \\ / \u0001\b\f\n\r\t\u007f \u2028",
      "n": [1, -2, 3.5, 1e300, true, false, null], "empty": {}, "none": [],
      "nested": {"a": [{"b": {}}, []]}})");
  for (const int indent : {-1, 0, 2, 4}) {
    EXPECT_EQ(DumpJSON(document, indent), document.dump(indent)) << indent;
  }
  EXPECT_EQ(DumpJSON(JSON("x")), R"("x")");
  EXPECT_EQ(DumpJSON(JSON()), "null");
}

}  // namespace
}  // namespace brenvik::core
