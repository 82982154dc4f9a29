#include "api/client.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "api/curl_library.h"
#include "core/json.h"
#include "support/api_sandbox.h"

namespace brenvik::api {
namespace {

using testing::ApiSandbox;
using testing::SandboxFault;
using testing::SandboxRequest;

constexpr const char* kService = "5b3d2c1e-8f4a-4e6b-9c7d-2a1b0e9f8d7c";

core::JSON bodyOf(const SandboxRequest& request) { return core::JSON::parse(request.body); }

class ClientTest : public ::testing::Test {
 protected:
  Client client(ClientOptions options = {}) const {
    return New(sandbox_.BaseURL(), sandbox_.Token(), options);
  }
  std::vector<SandboxRequest> requests() const { return sandbox_.Requests(); }

  ApiSandbox sandbox_;
};

TEST_F(ClientTest, SendsTheFixedHeadersToTheTrimmedBaseURL) {
  const std::string previous = Version;
  Version = "9.8.7";
  auto profile = New(sandbox_.BaseURL() + "///", sandbox_.Token()).Me();
  Version = previous;
  ASSERT_TRUE(profile) << profile.error().Message();
  EXPECT_EQ(*profile, (UserProfile{"Zoé Martin", "zoe@boutique-zoe.fr", "Pro"}));

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].path, "/api/v1/cli/me");
  EXPECT_EQ(sent[0].Header("accept"), "application/json");
  EXPECT_EQ(sent[0].Header("content-type"), "application/json");
  EXPECT_EQ(sent[0].Header("user-agent"), "brenvik-cli/9.8.7");
  EXPECT_EQ(sent[0].Header("authorization"), "Bearer bvk_sandbox_token");
  EXPECT_EQ(New(sandbox_.BaseURL(), "").Me().error().Message(), "authentification échouée (401)");
}

TEST_F(ClientTest, BearerOnlyForATokenThatIsNotBlank) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t\n", ""},
      {"\u00a0", ""},
      {"\u3000\u2003 ", ""},
      {"  tok", "Bearer   tok"},
      {"a\r\nX-Injected: 1", "Bearer a  X-Injected: 1"},
  };
  for (const auto& [token, header] : cases) {
    sandbox_.ClearRequests();
    (void)New(sandbox_.BaseURL(), token).Me();
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u) << "a refused identity check is not retried";
    EXPECT_EQ(sent[0].headers.contains("authorization"), !header.empty()) << token;
    EXPECT_EQ(sent[0].Header("authorization"), header);
    EXPECT_FALSE(sent[0].headers.contains("x-injected"));
  }
}

TEST_F(ClientTest, PathParametersStayOneSegmentEach) {
  const Client api = client();
  auto domains = api.ListDomains("a/b c");
  ASSERT_FALSE(domains);
  EXPECT_EQ(domains.error().Message(), "erreur liste domaines (404)");
  auto info = api.GetDeployInfo("u$&+:=@", "../é?#");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().Message(), "erreur deploy-info (404)");

  // Dot segments (a hand-edited project file) are sent as they are, never resolved into a
  // request for another endpoint.
  EXPECT_FALSE(api.GetDeployInfo("u", ".."));
  EXPECT_FALSE(api.GetDeployInfo(".", "."));
  EXPECT_FALSE(api.ListDomains(".."));

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 5u) << "404 is never retried";
  EXPECT_EQ(sent[0].path, "/api/v1/cli/services/a%2Fb%20c/domains");
  EXPECT_EQ(sent[1].path, "/api/v1/cli/services/u$&+:=@/domains/..%2F%C3%A9%3F%23/deploy-info");
  EXPECT_EQ(sent[1].query, "");
  EXPECT_EQ(sent[2].path, "/api/v1/cli/services/u/domains/../deploy-info");
  EXPECT_EQ(sent[3].path, "/api/v1/cli/services/./domains/./deploy-info");
  EXPECT_EQ(sent[4].path, "/api/v1/cli/services/../domains");
}

TEST_F(ClientTest, ReadOperationsDecodeTheSandboxState) {
  const Client api = client();
  auto services = api.ListServices();
  ASSERT_TRUE(services) << services.error().Message();
  ASSERT_EQ(services->size(), 2u);
  EXPECT_EQ((*services)[0],
            (Service{kService, "boutique-zoe.fr", "Hébergement Pro", "active", "cpanel"}));

  auto domains = api.ListDomains(kService);
  ASSERT_TRUE(domains);
  ASSERT_EQ(domains->size(), 2u);
  EXPECT_EQ((*domains)[0], (Domain{"boutique-zoe.fr", "main", "/home/zoe/public_html", ""}));

  auto info = api.GetDeployInfo(kService, "api.boutique-zoe.fr");
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (DeployInfo{"127.0.0.1", 22, "/home/zoe/apps/api", "/usr/bin/php",
                               "/home/zoe/apps/api/public", "zoe"}));
  sandbox_.PatchState({{"ssh", {{"host", "h"}, {"user", "u"}}}});
  auto noPort = api.GetDeployInfo(kService, "boutique-zoe.fr");
  ASSERT_TRUE(noPort);
  EXPECT_EQ(noPort->SSHPort, 0);

  auto first = api.GetGitDeployKey(kService);
  auto second = api.GetGitDeployKey(kService);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->Generated);
  EXPECT_FALSE(second->Generated);
  EXPECT_EQ(first->PublicKey, second->PublicKey);
  EXPECT_TRUE(first->PublicKey.starts_with("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5"));

  sandbox_.ClearRequests();
  auto page = api.ListDeploys(2, 20);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Deploys.size(), 20u);
  EXPECT_EQ(page->Deploys[0].ID, 25);
  EXPECT_EQ(page->Meta, (ListMeta{2, 20, 45, 3}));
  EXPECT_EQ(requests().at(0).query, "page=2&per_page=20");
}

TEST_F(ClientTest, WriteOperationsSendTheirBodiesWithOmittedKeys) {
  const Client api = client();
  auto created = api.CreateDomain(kService, "shop", "");
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(*created, (Domain{"shop.boutique-zoe.fr", "subdomain", "/home/zoe/apps/shop/public",
                              "/home/zoe/apps/shop"}));
  auto empty = api.CreateDomain(kService, "", "boutique-zoe.fr");
  ASSERT_FALSE(empty);
  EXPECT_EQ(
      empty.error().Message(),
      R"(erreur création sous-domaine (422): {"message": "Le champ sous-domaine est obligatoire."})");
  ASSERT_TRUE(api.SetupDocRoot(kService, "shop.boutique-zoe.fr", ""));
  ASSERT_TRUE(api.SetupDocRoot(kService, "shop.boutique-zoe.fr", "www/shop"));
  auto key = api.RegisterSSHKey("brenvik-cli@poste", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA==");
  ASSERT_TRUE(key) << key.error().Message();
  EXPECT_EQ(key->Status, "synced");
  EXPECT_TRUE(key->Fingerprint.starts_with("SHA256:"));
  ASSERT_TRUE(api.LogDeploy(
      {kService, "shop.boutique-zoe.fr", "production", "main", "", "static", 0, "success", ""}));
  ASSERT_TRUE(api.LogDeploy({kService, "d", "staging", "dev", "abc123", "laravel", 61, "failed",
                             "migrations : exit status 1"}));

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 7u);
  const std::pair<std::string, core::JSON> expected[] = {
      {"/cli/services/" + std::string(kService) + "/domains", {{"subdomain", "shop"}}},
      {"/cli/services/" + std::string(kService) + "/domains",
       {{"subdomain", ""}, {"root_domain", "boutique-zoe.fr"}}},
      {"/cli/services/" + std::string(kService) + "/domains/setup-docroot",
       {{"domain", "shop.boutique-zoe.fr"}}},
      {"/cli/services/" + std::string(kService) + "/domains/setup-docroot",
       {{"domain", "shop.boutique-zoe.fr"}, {"docroot", "www/shop"}}},
      {"/cli/ssh-keys",
       {{"name", "brenvik-cli@poste"}, {"public_key", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA=="}}},
      {"/cli/deploys",
       {{"service_uuid", kService},
        {"domain", "shop.boutique-zoe.fr"},
        {"environment", "production"},
        {"branch", "main"},
        {"type", "static"},
        {"duration_seconds", 0},
        {"status", "success"}}},
      {"/cli/deploys",
       {{"service_uuid", kService},
        {"domain", "d"},
        {"environment", "staging"},
        {"branch", "dev"},
        {"commit_sha", "abc123"},
        {"type", "laravel"},
        {"duration_seconds", 61},
        {"status", "failed"},
        {"error_message", "migrations : exit status 1"}}},
  };
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].method, "POST");
    EXPECT_EQ(sent[i].path, ApiSandbox::Path(expected[i].first));
    EXPECT_EQ(core::JSON(bodyOf(sent[i])).dump(), expected[i].second.dump()) << i;
  }
  EXPECT_EQ(sandbox_.State()["deploys"][0]["error_message"], "migrations : exit status 1");
}

// Every operation, for the tests that go through all of them: its error prefix and whether
// it is a GET.
struct Operation {
  std::string name;
  bool get;
  std::string failure;  // the text of its error for a status of 502
  std::function<core::Status(const Client&)> call;
};

std::vector<Operation> operations() {
  auto status = [](auto result) -> core::Status {
    if (!result) return core::Fail(result.error());
    return {};
  };
  return {
      {"Me", true, "authentification échouée (502)",
       [=](const Client& c) { return status(c.Me()); }},
      {"ListServices", true, "erreur liste services (502)",
       [=](const Client& c) { return status(c.ListServices()); }},
      {"ListDomains", true, "erreur liste domaines (502)",
       [=](const Client& c) { return status(c.ListDomains(kService)); }},
      {"GetDeployInfo", true, "erreur deploy-info (502)",
       [=](const Client& c) { return status(c.GetDeployInfo(kService, "boutique-zoe.fr")); }},
      {"GetGitDeployKey", true, "erreur génération clé de déploiement Git (502): bad gateway",
       [=](const Client& c) { return status(c.GetGitDeployKey(kService)); }},
      {"ListDeploys", true, "erreur historique déploiements (502)",
       [=](const Client& c) { return status(c.ListDeploys(1, 20)); }},
      {"CreateDomain", false, "erreur création sous-domaine (502): bad gateway",
       [=](const Client& c) { return status(c.CreateDomain(kService, "x", "")); }},
      {"SetupDocRoot", false, "erreur setup-docroot (502): bad gateway",
       [=](const Client& c) { return c.SetupDocRoot(kService, "boutique-zoe.fr", ""); }},
      {"RegisterSSHKey", false, "erreur enregistrement clé SSH (502): bad gateway",
       [=](const Client& c) { return status(c.RegisterSSHKey("n", "ssh-ed25519 AAAA")); }},
      {"LogDeploy", false, "erreur log deploy (502)",
       [=](const Client& c) {
         return c.LogDeploy({kService, "d", "e", "b", "", "t", 1, "s", ""});
       }},
  };
}

TEST_F(ClientTest, GetsAreTriedThreeTimesAndPostsOnce) {
  const Client api = client();
  for (const Operation& op : operations()) {
    sandbox_.ClearRequests();
    sandbox_.ClearFaults();
    sandbox_.AddFault({.status = 502, .body = "\n\u00a0 bad gateway \u2003\r\n"});
    auto outcome = op.call(api);
    ASSERT_FALSE(outcome) << op.name;
    EXPECT_EQ(outcome.error().Message(), op.failure);
    EXPECT_EQ(outcome.error().Cause(), nullptr);
    EXPECT_EQ(requests().size(), op.get ? 3u : 1u) << op.name;
  }
}

TEST_F(ClientTest, ARetryCanSucceedAndFourHundredsAreFinal) {
  const Client api = client();
  sandbox_.AddFault({.path = ApiSandbox::Path("/cli/services"), .times = 2, .status = 503});
  auto services = api.ListServices();
  ASSERT_TRUE(services) << services.error().Message();
  EXPECT_EQ(services->size(), 2u);
  EXPECT_EQ(requests().size(), 3u);

  sandbox_.ClearRequests();
  sandbox_.AddFault({.path = ApiSandbox::Path("/cli/me"), .status = 500});
  auto me = api.Me();
  ASSERT_FALSE(me);
  ASSERT_NE(core::Find<AuthError>(me.error()), nullptr);
  EXPECT_EQ(core::Find<AuthError>(me.error())->StatusCode, 500);
  EXPECT_EQ(requests().size(), 3u);

  for (int status : {400, 401, 403, 404, 422, 429}) {
    sandbox_.ClearRequests();
    sandbox_.ClearFaults();
    sandbox_.AddFault({.status = status, .body = "{}"});
    auto failed = api.ListDeploys(1, 20);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(), fmt::format("erreur historique déploiements ({})", status));
    EXPECT_EQ(requests().size(), 1u) << status;
  }
}

TEST_F(ClientTest, TransportFailuresAreRetriedForGetsOnly) {
  for (const char* action : {"drop", "truncate"}) {
    const Client api = client();
    sandbox_.ClearRequests();
    sandbox_.ClearFaults();
    sandbox_.AddFault({.times = 2, .action = action});
    EXPECT_TRUE(api.ListServices()) << action;
    EXPECT_EQ(requests().size(), 3u);

    // A POST on a connection kept from an earlier request is still sent once.
    sandbox_.ClearRequests();
    sandbox_.AddFault({.method = "POST", .action = action});
    EXPECT_FALSE(api.LogDeploy({kService, "d", "e", "b", "", "t", 1, "s", ""}));
    EXPECT_EQ(requests().size(), 1u) << action;

    sandbox_.ClearRequests();
    sandbox_.AddFault({.action = action});
    auto failed = client().Me();
    ASSERT_FALSE(failed);
    EXPECT_EQ(core::Find<AuthError>(failed.error()), nullptr);
    EXPECT_TRUE(failed.error().Message().starts_with("Get \"" + sandbox_.BaseURL() + "/cli/me\": "))
        << failed.error().Message();
    EXPECT_EQ(requests().size(), 3u);
    EXPECT_EQ(FriendlyAuthError(failed.error()).Message(),
              "impossible de contacter l'API Brenvik : " + failed.error().Message());
  }
}

// Whatever the server sends, the answer held in memory stays bounded: past 32 MiB it is
// refused, announced or not, and not asked for again.
TEST_F(ClientTest, AnAnswerTooLargeIsRefusedAtOnce) {
  const Client api = client();
  const std::string tooLarge = "\": réponse trop volumineuse (plus de 32 Mio)";
  sandbox_.AddFault({.method = "GET", .floodMiB = 300});
  auto flooded = api.Me();
  ASSERT_FALSE(flooded);
  EXPECT_EQ(flooded.error().Message(), "Get \"" + sandbox_.BaseURL() + "/cli/me" + tooLarge);
  EXPECT_NE(core::Find<ResponseTooLarge>(flooded.error()), nullptr);
  EXPECT_EQ(requests().size(), 1u);

  sandbox_.Reset();
  sandbox_.AddFault({.status = 500, .body = std::string((32 << 20) + 1, 'x')});
  auto announced = api.ListServices();
  ASSERT_FALSE(announced);
  EXPECT_EQ(announced.error().Message(),
            "Get \"" + sandbox_.BaseURL() + "/cli/services" + tooLarge);
  EXPECT_EQ(requests().size(), 1u);

  sandbox_.Reset();
  sandbox_.AddFault({.method = "GET", .floodMiB = 31});
  auto below = api.Me();
  ASSERT_TRUE(below) << below.error().Message();
  EXPECT_EQ(below->Name, std::string(31 << 20, 'a'));
}

TEST_F(ClientTest, EachAttemptHasItsOwnTimeLimit) {
  const Client api = client({.AttemptTimeout = std::chrono::milliseconds(250)});
  sandbox_.AddFault({.method = "GET", .times = 1, .delayMs = 3000});
  EXPECT_TRUE(api.ListServices()) << "the second attempt is answered at once";
  EXPECT_EQ(requests().size(), 2u);

  sandbox_.ClearRequests();
  sandbox_.AddFault({.delayMs = 3000});
  auto slow = api.ListServices();
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().Message().find("timed out"), std::string::npos) << slow.error().Message();
  EXPECT_EQ(requests().size(), 3u);

  sandbox_.ClearRequests();
  EXPECT_FALSE(api.SetupDocRoot(kService, "boutique-zoe.fr", ""));
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(ClientTest, UnreachableServerGivesTheTransportError) {
  ClientOptions quick{.AttemptTimeout = std::chrono::milliseconds(2000)};
  // A port that was free a moment ago: connection refused.
  int port = 0;
  {
    ApiSandbox gone;
    port = gone.Port();
  }
  auto me = New("http://127.0.0.1:" + std::to_string(port) + "/api/v1", "tok", quick).Me();
  ASSERT_FALSE(me);
  EXPECT_TRUE(me.error().Message().starts_with("Get \"http://127.0.0.1:" + std::to_string(port) +
                                               "/api/v1/cli/me\": "))
      << me.error().Message();

  auto badURL = New("", "tok", quick).ListServices();
  ASSERT_FALSE(badURL);
  EXPECT_TRUE(badURL.error().Message().starts_with("Get \"/cli/services\": "));
}

TEST_F(ClientTest, SuccessBodiesThatDoNotDecode) {
  const Client api = client();
  struct Case {
    std::string body;
    bool decodes;
  };
  const Case cases[] = {
      {"", false},
      {"   ", false},
      {"{\"data\": {", false},
      {"<html>ok</html>", false},
      {"{\"data\": 42}", false},
      {"{\"data\": null}", true},
      {"{}", true},
      {"null", true},
  };
  for (const Case& c : cases) {
    sandbox_.ClearFaults();
    sandbox_.AddFault({.status = 200, .body = c.body});
    for (const Operation& op : operations()) {
      const bool bodyIgnored = op.name == "SetupDocRoot" || op.name == "LogDeploy";
      EXPECT_EQ(op.call(api).has_value(), c.decodes || bodyIgnored) << op.name << " " << c.body;
    }
  }
  sandbox_.ClearFaults();
  sandbox_.AddFault({.status = 200, .body = R"({"data": null, "meta": null})"});
  auto page = api.ListDeploys(1, 20);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->Deploys.empty());
  EXPECT_EQ(page->Meta, ListMeta{});
}

TEST_F(ClientTest, OneClientServesManyThreadsWithOneCookieJar) {
  const Client api = client();
  ASSERT_TRUE(api.Me());
  const Client copy = api;  // copies share the jar too
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const Client& mine = t % 2 == 0 ? api : copy;
      for (int i = 0; i < 6; ++i) {
        const bool ok = (i % 3 == 0) ? mine.ListServices().has_value()
                        : (i % 3 == 1)
                            ? mine.ListDeploys(1 + i, 5).has_value()
                            : mine.GetDeployInfo(kService, "boutique-zoe.fr").has_value();
        if (!ok) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1u + 8 * 6);
  EXPECT_EQ(sent[0].Header("cookie"), "");
  std::set<std::string> cookies;
  for (std::size_t i = 1; i < sent.size(); ++i) cookies.insert(sent[i].Header("cookie"));
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_TRUE(cookies.begin()->starts_with("bv_session=")) << *cookies.begin();
}

TEST_F(ClientTest, TheTokenNeverAppearsInErrors) {
  const std::string token = "bvk_TOPSECRET_4242";
  sandbox_.PatchState({{"token", token}});
  const Client api = New(sandbox_.BaseURL(), token);
  const std::string echo = "rejected: Authorization: Bearer " + token;
  const SandboxFault faults[] = {
      {.status = 422, .body = echo},
      {.action = "drop"},
      {.status = 200, .body = "{" + echo},
  };
  for (const SandboxFault& fault : faults) {
    sandbox_.ClearFaults();
    sandbox_.AddFault(fault);
    for (const Operation& op : operations()) {
      if (op.name != "Me" && op.name != "GetGitDeployKey" && op.name != "RegisterSSHKey" &&
          op.name != "CreateDomain") {
        continue;
      }
      auto outcome = op.call(api);
      ASSERT_FALSE(outcome) << op.name;
      for (const core::Error* e = &outcome.error(); e != nullptr; e = e->Cause()) {
        EXPECT_EQ(e->Message().find(token), std::string::npos) << e->Message();
      }
    }
  }
  sandbox_.ClearFaults();
  sandbox_.AddFault({.status = 422, .body = echo});
  EXPECT_EQ(api.RegisterSSHKey("n", "k").error().Message(),
            "erreur enregistrement clé SSH (422): rejected: Authorization: Bearer ***");

  auto withPassword = New("http://user:hunter2@127.0.0.1:1/api/v1", token).ListServices();
  ASSERT_FALSE(withPassword);
  EXPECT_EQ(withPassword.error().Message().find("hunter2"), std::string::npos);
  EXPECT_TRUE(withPassword.error().Message().starts_with(
      "Get \"http://xxxxx@127.0.0.1:1/api/v1/cli/services\": "));
}

}  // namespace
}  // namespace brenvik::api
