#include "ssh/wire.h"

#include <array>

namespace brenvik::ssh {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> decodingTable() {
  std::array<int, 256> table{};
  for (int& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return table;
}

constexpr std::array<int, 256> kDecoding = decodingTable();

}  // namespace

std::string pemBody(std::string_view text, std::string_view beginLine) {
  std::string body;
  const auto begin = text.find(beginLine);
  if (begin == std::string_view::npos) return body;
  for (std::size_t i = begin + beginLine.size(); i < text.size() && text[i] != '-'; ++i) {
    if (text[i] != '\n' && text[i] != '\r') body += text[i];
  }
  return body;
}

std::string base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1]))
                                << 8 |
                            static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int v = kDecoding[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::nullopt;
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16 & 0xff);
      out += static_cast<char>(bits >> 8 & 0xff);
      out += static_cast<char>(bits & 0xff);
      bits = 0;
      count = 0;
    }
  }
  if (count == 3) {
    out += static_cast<char>(bits >> 10 & 0xff);
    out += static_cast<char>(bits >> 2 & 0xff);
  } else if (count == 2) {
    out += static_cast<char>(bits >> 4 & 0xff);
  }
  return out;
}

void putUint32(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value >> 24 & 0xff);
  out += static_cast<char>(value >> 16 & 0xff);
  out += static_cast<char>(value >> 8 & 0xff);
  out += static_cast<char>(value & 0xff);
}

void putString(std::string& out, std::string_view value) {
  putUint32(out, static_cast<std::uint32_t>(value.size()));
  out += value;
}

std::optional<std::uint32_t> WireReader::Uint32() {
  auto bytes = Bytes(4);
  if (!bytes) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : *bytes) v = v << 8 | static_cast<unsigned char>(c);
  return v;
}

std::optional<std::string_view> WireReader::String() {
  auto size = Uint32();
  if (!size) return std::nullopt;
  return Bytes(*size);
}

std::optional<std::string_view> WireReader::Bytes(std::size_t count) {
  if (count > data_.size()) return std::nullopt;
  std::string_view head = data_.substr(0, count);
  data_.remove_prefix(count);
  return head;
}

}  // namespace brenvik::ssh
