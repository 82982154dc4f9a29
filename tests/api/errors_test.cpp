/*
 * Checks the error texts shown to users when the API refuses or cannot be reached.
 * AuthError{status}.ToError() carries the status so that core::Find can recover it, even through a
 * Wrap. FriendlyAuthError turns any error containing an AuthError into a re-login hint with no
 * cause. Any other error gets an "unreachable API" prefix and keeps the original as its cause.
 */
#include "api/errors.h"

#include <gtest/gtest.h>

namespace brenvik::api {
namespace {

TEST(AuthError, MessageAndFriendlyTexts) {
  const core::Error refused = AuthError{401}.ToError();
  EXPECT_EQ(refused.Message(), "authentification échouée (401)");
  ASSERT_NE(core::Find<AuthError>(refused), nullptr);
  EXPECT_EQ(core::Find<AuthError>(refused)->StatusCode, 401);

  // The wrapped copy shows that the AuthError is found below the outer message, not only at the
  // top.
  const core::Error wrapped = core::Wrap(refused, "vérification : {}");
  for (const core::Error& err : {refused, wrapped}) {
    const core::Error friendly = FriendlyAuthError(err);
    EXPECT_EQ(friendly.Message(),
              "token invalide, expiré ou scope insuffisant — reconnectez-vous : brenvik login");
    EXPECT_EQ(friendly.Cause(), nullptr);
  }

  const core::Error transport("Get \"https://x/cli/me\": Could not resolve host: x");
  const core::Error friendly = FriendlyAuthError(transport);
  EXPECT_EQ(friendly.Message(),
            "impossible de contacter l'API Brenvik : Get \"https://x/cli/me\": Could not resolve "
            "host: x");
  ASSERT_NE(friendly.Cause(), nullptr);
  EXPECT_EQ(friendly.Cause()->Message(), transport.Message());
}

}  // namespace
}  // namespace brenvik::api
