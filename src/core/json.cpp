#include "core/json.h"

#include <limits>

#include "core/text.h"

namespace brenvik::core {

namespace {

// The library's message without its "[json.exception.parse_error.101] " tag, and without the
// "; last read: '…'" echo of the input: documents hold secrets (the settings file's token), and
// this message is shown to the user.
std::string parseMessage(const std::exception& e) {
  // A view into e's own message, valid while e lives; fmt::format copies what is kept before
  // returning.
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
      // Floats carry their value, so a fractional number given for an int64 field reads, for
      // example, "number 1.5".
      return fmt::format("number {}", value.get<double>());
    default:
      return "number";
  }
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  // Sizes are compared first so that names of unequal length skip the two lowercase copies; only
  // ASCII letters fold.
  return a.size() == b.size() && ToLower(a) == ToLower(b);
}

// A JSON string: quotes, backslashes and control characters escaped, valid UTF-8 as it is, and
// each invalid byte as the escape of U+FFFD (the library would write the character itself,
// which reads back the same as a U+FFFD that was really there).
void appendString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune r = DecodeRune(text, pos);
    // DecodeRune reports size 1 for an invalid byte, so exactly one escape is written per bad
    // byte.
    if (!r.valid) {
      out += "\\ufffd";
    } else if (r.value == '"' || r.value == '\\') {
      out += '\\';
      out += static_cast<char>(r.value);
    } else if (r.value < 0x20) {
      switch (r.value) {
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(r.value));
      }
    } else {
      // Valid runes from 0x20 up, DEL and non-ASCII included, are copied byte for byte.
      out.append(text.substr(pos, r.size));
    }
    pos += r.size;
  }
  out += '"';
}

// The library's layout: all on one line without spaces, or with an indent one member or item
// per line and ": " after names; strings written by appendString.
void appendValue(std::string& out, const JSON& value, int indent, int depth) {
  const bool object = value.is_object();
  if (!object && !value.is_array()) {
    if (value.is_string()) {
      appendString(out, value.get_ref<const std::string&>());
    } else {
      out += value.dump();
    }
    return;
  }
  // Empty containers stay on one line even with an indent.
  if (value.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  // With indent < 0 nothing is written; otherwise each level adds indent spaces, so with indent 2
  // a container at depth 1 puts its members at 4 spaces and its closing bracket at 2.
  const auto newLine = [&](int level) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * level), ' ');
  };
  out += object ? '{' : '[';
  bool first = true;
  // Members come out in insertion order, since JSON is ordered_json.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ',';
    first = false;
    newLine(depth + 1);
    if (object) {
      appendString(out, it.key());
      out += indent < 0 ? ":" : ": ";
    }
    appendValue(out, it.value(), indent, depth + 1);
  }
  newLine(depth);
  out += object ? '}' : ']';
}

// Counts what a document holds without building it, and stops at the first limit passed (the
// parse that follows reports syntax errors).
class DocumentSize final : public nlohmann::json_sax<JSON> {
 public:
  // Every scalar and every container start counts as one value, so "[{},{}]" counts three.
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    members_.push_back(0);
    return value();
  }
  // Each key counts against the innermost open object only; its 1001st key stops the pass.
  bool key(string_t&) override { return within(++members_.back() <= kMaxJSONMembers); }
  bool end_object() override {
    members_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return value(); }
  bool end_array() override { return true; }
  // A syntax error stops the pass without setting tooLarge, so ParseJSON goes on to the full
  // parse, which throws the library's own message.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool tooLarge = false;

 private:
  bool value() { return within(++values_ <= kMaxJSONValues); }
  // tooLarge stays true once set; returning false makes sax_parse stop and return false.
  bool within(bool ok) {
    tooLarge = tooLarge || !ok;
    return ok;
  }

  std::size_t values_ = 0;
  std::vector<std::size_t> members_;  // per object being read
};

}  // namespace

Result<JSON> ParseJSON(std::string_view text) {
  try {
    const std::string valid = ToValidUTF8(text);
    // Only a stop caused by a limit is refused here; a document that fails on syntax falls through
    // to JSON::parse.
    if (DocumentSize size; !JSON::sax_parse(valid, &size) && size.tooLarge) {
      return Fail(
          Errorf("json: document refusé : plus de {} valeurs, ou un objet de plus de {} membres",
                 kMaxJSONValues, kMaxJSONMembers));
    }
    return JSON::parse(valid);
  } catch (const std::exception& e) {
    return Fail(Error(parseMessage(e)));
  }
}

std::string DumpJSON(const JSON& value, int indent) {
  std::string out;
  appendValue(out, value, indent, 0);
  return out;
}

const JSON* FindCaseInsensitive(const JSON& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const JSON* folded = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == name) return &it.value();
    // An exact match returns at once even after a folded one was seen; otherwise the first folded
    // match wins, so members "Name" then "NAME" looked up as "name" give "Name".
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
  // After the first error every later Field and Nested call does nothing, so the first error is
  // the one kept.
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
    // Nonnegative literals parse as unsigned, which nlohmann also reports as integer, so they are
    // excluded here and range-checked below: 9223372036854775807 is read, 9223372036854775808 is a
    // mismatch.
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
  // Items are gathered apart so that out stays unchanged when a later item has the wrong type;
  // null items become empty strings.
  std::vector<std::string> items;
  for (const JSON& item : *m) {
    if (item.is_string()) {
      items.push_back(item.get<std::string>());
    } else if (item.is_null()) {
      items.emplace_back();
    } else {
      // The error names the array member and reports the offending item's kind against "string".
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
