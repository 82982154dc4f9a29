#include "core/error.h"

#include <gtest/gtest.h>

#include "core/rollback_failed_error.h"

namespace brenvik::core {
namespace {

struct Marker {
  int code;
};

TEST(Error, WrapKeepsTheCauseAndFormatsItLast) {
  const Error leaf("Connection refused");
  const Error wrapped = Wrap(leaf, "hook '{}' échoué : {}", "npm ci");
  EXPECT_EQ(wrapped.Message(), "hook 'npm ci' échoué : Connection refused");
  ASSERT_NE(wrapped.Cause(), nullptr);
  EXPECT_EQ(wrapped.Cause()->Message(), "Connection refused");
  EXPECT_EQ(leaf.Cause(), nullptr);
}

TEST(Error, FindWalksTheWholeChain) {
  const Error typed = Error::WithPayload("boom", Marker{7});
  const Error outer = Wrap(Wrap(typed, "étape : {}"), "déploiement : {}");
  const Marker* found = Find<Marker>(outer);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->code, 7);
  EXPECT_EQ(Find<NotFound>(outer), nullptr);
  EXPECT_FALSE(IsNotFound(outer));
  EXPECT_TRUE(IsNotFound(Wrap(Error::WithPayload("absent", NotFound{}), "lecture : {}")));
}

TEST(RollbackFailedError, MessageAndUnwrapToTheStepError) {
  const RollbackFailedError rollback{"Migrations", Error("exit 1"), Error("ssh closed")};
  const Error err = Wrap(rollback.ToError(), "déploiement : {}");
  EXPECT_EQ(err.Message(),
            "déploiement : Migrations : exit 1 — ET le rollback a échoué (ssh closed) : le site "
            "reste probablement en mode maintenance, connectez-vous en SSH et lancez `artisan up` "
            "manuellement");
  const auto* found = Find<RollbackFailedError>(err);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Step, "Migrations");
  ASSERT_NE(err.Cause()->Cause(), nullptr);
  EXPECT_EQ(err.Cause()->Cause()->Message(), "exit 1");
}

}  // namespace
}  // namespace brenvik::core
