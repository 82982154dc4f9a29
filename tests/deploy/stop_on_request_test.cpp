#include "deploy/stop_on_request.h"

#include <gtest/gtest.h>

#include <utility>

#include "deploy/laravel.h"
#include "deploy/recorder.h"

namespace brenvik::deploy {
namespace {

using fakes::Recorder;

// Ctrl+C during "Dépendances composer": that step ends, the next one does not start, and the
// rollback that follows the refusal still runs, since the request is used up.
TEST(StopOnRequest, PipelineStopsAtItsNextStepAndStillRollsBack) {
  Recorder rec;
  fakes::ServerRecorder server(rec);
  IncrementalUpload incremental{server, server, server, server};
  int asked = 0;
  bool requested = false;
  StopOnRequest stoppable(rec, rec, incremental, [&] {
    ++asked;
    return std::exchange(requested, false);
  });
  rec.FailWhen([&](const std::string& entry) {
    if (entry.find("composer install") != std::string::npos) requested = true;
    return false;
  });
  LaravelDeployer d{.SSH = stoppable,
                    .Uploader = &stoppable,
                    .AppDir = "/home/u/app",
                    .PHPBin = "php",
                    .Branch = "main",
                    .AssetsLocalDir = "public/build",
                    .Reporter = &rec};

  const core::Status st = d.Deploy(true, "public/build");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "Migration : interrompu à la demande de l'utilisateur");
  const auto commands = rec.Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), "cd '/home/u/app' && 'php' artisan up");
  EXPECT_EQ(rec.journal.end()[-2], "step: Migration");
  EXPECT_EQ(asked, 6);  // down, pull, upload, composer, migrate (refused), up
}

}  // namespace
}  // namespace brenvik::deploy
