// What the first command of a static deploy prints, read back.
#include "deploy/survey.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvik::deploy {
namespace {

using namespace std::string_literals;

TEST(ParseSurveyTest, ReadsEveryRecord) {
  const auto survey = ParseSurvey(
      "E /home/u/.brenvik/deploy/x\0R /data/www\0F same\0N 0 /data/www/shop\0N 1 \0"
      "M\0brenvik-manifest 1\n\0L\0d 755 4096 1.0:1.0 ./css\0f 644 3 1.0:1.0 ./css/a b.css\0"
      "S 0\0"s);
  ASSERT_TRUE(survey.has_value());
  EXPECT_EQ(survey->privateDir, "/home/u/.brenvik/deploy/x");
  EXPECT_EQ(survey->resolvedDocroot, "/data/www");
  EXPECT_TRUE(survey->sameFileSystem);
  EXPECT_EQ(survey->resolvedSites, (std::vector<std::string>{"/data/www/shop", ""}));
  EXPECT_EQ(survey->manifest, "brenvik-manifest 1\n");
  ASSERT_TRUE(survey->listing.has_value());
  ASSERT_EQ(survey->listing->size(), 2u);
  EXPECT_EQ((*survey->listing)[1].path, "css/a b.css");
}

// A document root that does not exist has nothing published; one the server could not list has
// no listing at all.
TEST(ParseSurveyTest, TellsNothingPublishedFromNoListing) {
  const auto missing = ParseSurvey("E /e\0F other\0"s);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->sameFileSystem);
  EXPECT_EQ(missing->resolvedDocroot, "");
  EXPECT_FALSE(missing->manifest.has_value());
  ASSERT_TRUE(missing->listing.has_value());
  EXPECT_TRUE(missing->listing->empty());

  const auto unlisted = ParseSurvey("E /e\0R /d\0F same\0L\0f 644 3 1.0:1.0 ./a\0S 1\0"s);
  ASSERT_TRUE(unlisted.has_value());
  EXPECT_FALSE(unlisted->listing.has_value());
}

TEST(ParseSurveyTest, RefusesWhatItDidNotPrint) {
  for (const std::string& bad : {""s, "Welcome!\n"s, "F same\0"s, "E /e\0N x /a\0"s, "E /e\0Z\0"s,
                                 "E /e"s, "E /e\0L\0garbage\0S 0\0"s}) {
    EXPECT_FALSE(ParseSurvey(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace brenvik::deploy
