#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

namespace brenvik::api {

// The identity check was answered with an error status. Carried as the payload of the error that
// Me returns: core::Find<api::AuthError>(err).
struct AuthError {
  std::int64_t StatusCode = 0;

  // "authentification échouée (<status>)"
  std::string Message() const;
  core::Error ToError() const;
};

// The message shown to the user when the identity check failed: for an AuthError anywhere in
// the chain "token invalide, expiré ou scope insuffisant — reconnectez-vous : brenvik login";
// otherwise "impossible de contacter l'API Brenvik : <err>", wrapping `err`.
core::Error FriendlyAuthError(const core::Error& err);

}  // namespace brenvik::api
