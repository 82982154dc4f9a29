#include "core/json.h"

#include <limits>

#include "core/text.h"

namespace brenvik::core {

namespace {

// The library's message without its "[json.exception.parse_error.101] " tag, and without the
// "; last read: '…'" echo of the input: documents hold secrets (the settings file's token), and
// this message is shown to the user.
std::string parseMessage(const std::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (const auto end = what.find("] "); end != std::string_view::npos)
      what.remove_prefix(end + 2);
  }
  if (const auto echo = what.find("; last read: "); echo != std::string_view::npos) {
    what = what.substr(0, echo);
  }
  return fmt::format("json: {}", what);
}

std::string kindOf(const JSON& value) {
  switch (value.type()) {
    case JSON::value_t::object:
      return "object";
    case JSON::value_t::array:
      return "array";
    case JSON::value_t::string:
      return "string";
    case JSON::value_t::boolean:
      return "bool";
    case JSON::value_t::null:
      return "null";
    case JSON::value_t::number_float:
      return fmt::format("number {}", value.get<double>());
    default:
      return "number";
  }
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ToLower(a) == ToLower(b);
}

}  // namespace

Result<JSON> ParseJSON(std::string_view text) {
  try {
    return JSON::parse(ToValidUTF8(text));
  } catch (const std::exception& e) {
    return Fail(Error(parseMessage(e)));
  }
}

std::string DumpJSON(const JSON& value, int indent) {
  return value.dump(indent, ' ', false, JSON::error_handler_t::replace);
}

const JSON* FindCaseInsensitive(const JSON& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const JSON* folded = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == name) return &it.value();
    if (folded == nullptr && equalFoldASCII(it.key(), name)) folded = &it.value();
  }
  return folded;
}

Error JSONTypeError(const JSON& got, std::string_view target, std::string_view want) {
  return Errorf("json: cannot unmarshal {} into {} of type {}", kindOf(got), target, want);
}

JSONFields::JSONFields(const JSON& value, std::string_view record) : record_(record) {
  if (value.is_object()) {
    object_ = &value;
  } else if (!value.is_null()) {
    error_ = JSONTypeError(value, record_, "object");
  }
}

const JSON* JSONFields::next(std::string_view name) {
  if (error_ || object_ == nullptr) return nullptr;
  const JSON* member = FindCaseInsensitive(*object_, name);
  if (member == nullptr || member->is_null()) return nullptr;
  return member;
}

void JSONFields::mismatch(std::string_view name, const JSON& got, std::string_view want) {
  error_ = JSONTypeError(got, fmt::format("{}.{}", record_, name), want);
}

JSONFields& JSONFields::Field(std::string_view name, std::string& out) {
  if (const JSON* m = next(name); m != nullptr) {
    if (m->is_string()) {
      out = m->get<std::string>();
    } else {
      mismatch(name, *m, "string");
    }
  }
  return *this;
}

JSONFields& JSONFields::Field(std::string_view name, std::int64_t& out) {
  if (const JSON* m = next(name); m != nullptr) {
    if (m->is_number_integer() && !m->is_number_unsigned()) {
      out = m->get<std::int64_t>();
    } else if (m->is_number_unsigned() &&
               m->get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out = static_cast<std::int64_t>(m->get<std::uint64_t>());
    } else {
      mismatch(name, *m, "int64");
    }
  }
  return *this;
}

JSONFields& JSONFields::Field(std::string_view name, bool& out) {
  if (const JSON* m = next(name); m != nullptr) {
    if (m->is_boolean()) {
      out = m->get<bool>();
    } else {
      mismatch(name, *m, "bool");
    }
  }
  return *this;
}

JSONFields& JSONFields::Field(std::string_view name, std::vector<std::string>& out) {
  const JSON* m = next(name);
  if (m == nullptr) return *this;
  if (!m->is_array()) {
    mismatch(name, *m, "[]string");
    return *this;
  }
  std::vector<std::string> items;
  for (const JSON& item : *m) {
    if (item.is_string()) {
      items.push_back(item.get<std::string>());
    } else if (item.is_null()) {
      items.emplace_back();
    } else {
      mismatch(name, item, "string");
      return *this;
    }
  }
  out = std::move(items);
  return *this;
}

Status JSONFields::Done() const {
  if (error_) return Fail(*error_);
  return {};
}

}  // namespace brenvik::core
