#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include <fmt/format.h>

namespace brenvik::core {

// An error value: a complete message, an optional cause (the error it wraps) and an optional
// typed payload that callers find by kind anywhere along the chain of causes.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  // An error that carries `payload`, found later with Find<T>.
  template <typename T>
  static Error WithPayload(std::string message, T payload) {
    Error e(std::move(message));
    e.attach(std::move(payload));
    return e;
  }
  template <typename T>
  static Error WithPayload(std::string message, T payload, Error cause) {
    Error e(std::move(message), std::move(cause));
    e.attach(std::move(payload));
    return e;
  }

  const std::string& Message() const { return message_; }
  // The wrapped error, or nullptr for a leaf.
  const Error* Cause() const { return cause_.get(); }

  // The payload of this error (not of its causes) when it is of type T.
  template <typename T>
  const T* Payload() const {
    if (!payload_ || *payloadType_ != typeid(T)) return nullptr;
    return static_cast<const T*>(payload_.get());
  }

 private:
  template <typename T>
  void attach(T payload) {
    payload_ = std::make_shared<const T>(std::move(payload));
    payloadType_ = &typeid(T);
  }

  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const void> payload_;
  const std::type_info* payloadType_ = nullptr;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// A leaf error from a format: Errorf("réponse inattendue ({})", code).
template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

// Wraps `cause`: the format's last placeholder receives the cause's message, the others the
// given arguments. Wrap(err, "connexion SSH : {}") or Wrap(err, "hook '{}' échoué : {}", cmd).
template <typename... Args>
Error Wrap(Error cause, fmt::format_string<Args..., const std::string&> format,
           Args&&... args) {
  std::string message = fmt::format(format, std::forward<Args>(args)..., cause.Message());
  return Error(std::move(message), std::move(cause));
}

// The first payload of type T along the chain, starting with `err` itself.
template <typename T>
const T* Find(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (const T* p = e->Payload<T>()) return p;
  }
  return nullptr;
}

// Kind of a file operation's error when the file does not exist.
struct NotFound {};

inline bool IsNotFound(const Error& err) { return Find<NotFound>(err) != nullptr; }

}  // namespace brenvik::core

template <>
struct fmt::formatter<brenvik::core::Error> : fmt::formatter<std::string_view> {
  auto format(const brenvik::core::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.Message(), ctx);
  }
};
