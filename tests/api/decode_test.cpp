/*
 * Checks two helpers used when talking to the API: percent-escaping a single URL path segment, and
 * decoding a JSON response body into an envelope with Data, Message and Meta. DecodeResponse<T>
 * returns either the envelope or an error, tested with error().Message(). A null or absent field
 * gives T's default value rather than a failure. A value of the wrong JSON kind fails, and the
 * message names the target type and, for a member, its JSON key.
 */
#include "api/decode.h"

#include <gtest/gtest.h>

#include "api/transport.h"

namespace brenvik::api {
namespace {

// Letters, digits, "-_.~" and "$&+:=@" pass through unchanged. Every other byte becomes %XX in
// uppercase hex, including "/" and space, each byte of a multibyte character, NUL and bytes above
// 0x7F.
TEST(EscapePathSegment, KeepsTheUnreservedAndSubDelimiters) {
  const std::pair<std::string, std::string> cases[] = {
      {"5b3d2c1e-8f4a", "5b3d2c1e-8f4a"},
      {"a/b c", "a%2Fb%20c"},
      {"AZaz09-_.~$&+:=@", "AZaz09-_.~$&+:=@"},
      {"?#%[]!'()*,;\"<>\\^`{|}",
       "%3F%23%25%5B%5D%21%27%28%29%2A%2C%3B%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"café", "caf%C3%A9"},
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const auto& [segment, escaped] : cases) EXPECT_EQ(EscapePathSegment(segment), escaped);
}

TEST(DecodeResponse, NullOrMissingDataGivesZeroValues) {
  // The four bodies are an explicit null, an empty object, a top-level null, and an object without
  // a "data" key. All must succeed, giving a default record or an empty list.
  for (const char* body : {R"({"data":null})", "{}", "null", R"({"message":"ok","other":1})"}) {
    auto profile = DecodeResponse<UserProfile>(body);
    ASSERT_TRUE(profile) << body;
    EXPECT_EQ(profile->Data, UserProfile{});
    auto services = DecodeResponse<std::vector<Service>>(body);
    ASSERT_TRUE(services) << body;
    EXPECT_TRUE(services->Data.empty());
  }
  // A null array member inside the data object becomes an empty vector, and absent string members
  // become "".
  auto key =
      DecodeResponse<SSHKeyRegistered>(R"({"data":{"status":"partial","sync_errors":null}})");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Data, (SSHKeyRegistered{"", "", "partial", {}}));
}

TEST(DecodeResponse, ReadsRecordsListsAndMeta) {
  // The unknown key with a nested value is skipped. The null second array element still takes a
  // slot, as a default-constructed record.
  auto page = DecodeResponse<std::vector<DeployRecord>>(R"({
      "data": [{"id": 7, "Service_UUID": "s", "domain": "d", "environment": "production",
                "branch": "main", "commit_sha": "abc", "type": "laravel",
                "duration_seconds": 42, "status": "failed", "deployed_at": "2025-03-01 10:00",
                "error_message": "boom", "unknown": {"nested": [1]}}, null],
      "message": "ok",
      "meta": {"current_page": 2, "per_page": 20, "total": 45, "last_page": 3}})");
  ASSERT_TRUE(page) << page.error().Message();
  ASSERT_EQ(page->Data.size(), 2u);
  EXPECT_EQ(page->Data[0], (DeployRecord{7, "s", "d", "production", "main", "abc", "laravel", 42,
                                         "failed", "2025-03-01 10:00", "boom"}));
  EXPECT_EQ(page->Data[1], DeployRecord{});
  EXPECT_EQ(page->Message, "ok");
  // The four meta numbers map in declaration order: current_page, per_page, total, last_page.
  EXPECT_EQ(page->Meta, (ListMeta{2, 20, 45, 3}));

  auto info = DecodeResponse<DeployInfo>(
      R"({"data":{"ssh_host":"h","app_directory":"/a","php_bin":"/p","public_dir":"/a/public","cpanel_user":"u"}})");
  ASSERT_TRUE(info);
  // ssh_port is absent, so the second field stays 0.
  EXPECT_EQ(info->Data, (DeployInfo{"h", 0, "/a", "/p", "/a/public", "u"}));

  // The directories arrive cleaned, whatever their spelling; the interpreter is a command.
  auto spelled = DecodeResponse<DeployInfo>(
      R"({"data":{"app_directory":"/home/u/apps/shop/./","php_bin":"./php/../php",)"
      R"("public_dir":"/home/u/public_html/.."}})");
  ASSERT_TRUE(spelled);
  // Tracing the cleaning: "/home/u/apps/shop/./" drops the "." and the trailing slash, and
  // "/home/u/public_html/.." removes public_html, leaving "/home/u". php_bin keeps its dots as
  // written.
  EXPECT_EQ(spelled->Data, (DeployInfo{"", 0, "/home/u/apps/shop", "./php/../php", "/home/u", ""}));
}

TEST(DecodeResponse, WrongShapesAndBrokenBodiesFail) {
  // Where the expected message is nullptr, only the failure is checked. Its exact wording is left
  // open.
  const std::pair<const char*, const char*> cases[] = {
      {"",
       "json: parse error at line 1, column 1: syntax error while parsing value - unexpected "
       "end of input; expected '[', '{', or a literal"},
      {R"({"data": {"name": "x")", nullptr},
      {"<html>502</html>", nullptr},
      {"[]", "json: cannot unmarshal array into APIResponse of type object"},
      {R"({"data": []})", "json: cannot unmarshal array into UserProfile of type object"},
      {R"({"data": {"name": 5}})",
       "json: cannot unmarshal number into UserProfile.name of type string"},
      {R"({"data": {}, "meta": "x"})",
       "json: cannot unmarshal string into ListMeta of type object"},
  };
  for (const auto& [body, message] : cases) {
    auto decoded = DecodeResponse<UserProfile>(body);
    ASSERT_FALSE(decoded) << body;
    if (message != nullptr) {
      EXPECT_EQ(decoded.error().Message(), message);
    }
  }
  // Each type checks its own members: an object where a list is expected, and a string where a
  // number is expected, both fail.
  EXPECT_FALSE(DecodeResponse<std::vector<Service>>(R"({"data": {"uuid": "x"}})"));
  EXPECT_FALSE(DecodeResponse<DeployInfo>(R"({"data": {"ssh_port": "22"}})"));
  EXPECT_FALSE(DecodeResponse<GitDeployKey>(R"({"data": {"generated": 1}})"));
}

}  // namespace
}  // namespace brenvik::api
