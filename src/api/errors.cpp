/*
 * Formats AuthError's message, attaches the AuthError as the payload of a core::Error, and turns a
 * failed identity check into the text shown to the user.
 */
#include "api/errors.h"

namespace brenvik::api {

std::string AuthError::Message() const {
  return fmt::format("authentification échouée ({})", StatusCode);
}

core::Error AuthError::ToError() const { return core::Error::WithPayload(Message(), *this); }

core::Error FriendlyAuthError(const core::Error& err) {
  if (core::Find<AuthError>(err) != nullptr) {
    return core::Error(
        "token invalide, expiré ou scope insuffisant — reconnectez-vous : brenvik login");
  }
  return core::Wrap(err, "impossible de contacter l'API Brenvik : {}");
}

}  // namespace brenvik::api
