#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace brenvik::core {

// JSON documents keep their members in the order written.
using JSON = nlohmann::ordered_json;

// What a parsed document may hold. Each value (number, string, object, array...) costs tens of
// bytes in memory, so that a few megabytes of "[{},{},…]" from outside would take gigabytes; and
// finding a member of an object takes time in proportion to its members, so that reading an
// object of a million members would take hours.
inline constexpr std::size_t kMaxJSONValues = 1'000'000;
inline constexpr std::size_t kMaxJSONMembers = 1'000;

// Parses one complete document. Invalid UTF-8 inside strings becomes U+FFFD instead of failing;
// errors read "json: parse error at line 1, column 1: …", or "json: document refusé : plus de
// 1000000 valeurs, ou un objet de plus de 1000 membres" past the limits above.
Result<JSON> ParseJSON(std::string_view text);

// Serialises `value` (indent < 0: on one line); each invalid UTF-8 byte is written as the
// escape \ufffd.
std::string DumpJSON(const JSON& value, int indent = -1);

// The member called `name`: an exact match first, else the first member whose name differs only
// in ASCII letter case. nullptr when there is none or `object` is not an object.
const JSON* FindCaseInsensitive(const JSON& object, std::string_view name);

// Reads members of one JSON object into the fields of a record, the forgiving way: names match
// without regard to case, unknown members are ignored, a missing or null member leaves its field
// as it is. A member of the wrong type is an error that names the record and the member; the
// first error stops the reading.
//   return JSONFields(value, "UserProfile").Field("name", p.Name).Field("plan", p.Plan).Done();
class JSONFields {
 public:
  // `value` must be an object or null (null reads as an object without members).
  JSONFields(const JSON& value, std::string_view record);

  JSONFields& Field(std::string_view name, std::string& out);
  JSONFields& Field(std::string_view name, std::int64_t& out);
  JSONFields& Field(std::string_view name, bool& out);
  JSONFields& Field(std::string_view name, std::vector<std::string>& out);
  // A member decoded by `decode` (a callable taking const JSON& and returning Status), which is
  // not called when the member is missing or null.
  template <typename Decode>
  JSONFields& Nested(std::string_view name, Decode&& decode) {
    if (const JSON* member = next(name); member != nullptr) {
      if (Status s = decode(*member); !s) error_ = s.error();
    }
    return *this;
  }

  Status Done() const;

 private:
  const JSON* next(std::string_view name);
  void mismatch(std::string_view name, const JSON& got, std::string_view want);

  const JSON* object_ = nullptr;
  std::string record_;
  std::optional<Error> error_;
};

// "json: cannot unmarshal <kind of got> into <target> of type <want>".
Error JSONTypeError(const JSON& got, std::string_view target, std::string_view want);

}  // namespace brenvik::core
