#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace brenvik::testing {

// Sets (or, with nullopt, removes) an environment variable for the life of the object, then
// puts the previous value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Sets the variable, or removes it with nullopt (one implementation per system).
void setOrUnset(const std::string& name, const std::optional<std::string>& value);

// Changes the working directory for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;
  ~ScopedCwd();

 private:
  std::filesystem::path previous_;
};

}  // namespace brenvik::testing
