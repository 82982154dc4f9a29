// Bytes from the terminal, arriving in reads of any size: the keys decoded do not depend on
// where the reads cut the bytes, every key has a name, and a flush leaves nothing pending.
// The first byte of the input sets the size of the reads.

#include "check.h"
#include "term/key.h"

using namespace brenvik;

namespace {

std::vector<std::string> names(const std::vector<term::KeyMsg>& keys) {
  std::vector<std::string> out;
  for (const auto& key : keys) {
    fuzz::Require(!key.name.empty(), "every key has a name");
    out.push_back(key.name);
  }
  return out;
}

std::vector<std::string> decodeInReads(std::string_view bytes, std::size_t readSize,
                                       std::string& pending) {
  std::vector<std::string> keys;
  for (std::size_t pos = 0; pos < bytes.size(); pos += readSize) {
    pending += bytes.substr(pos, readSize);
    for (auto& name : names(term::DecodeKeys(pending, false))) keys.push_back(std::move(name));
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t readSize = data[0] % 16 + 1;
  const std::string bytes = fuzz::Text(data + 1, size - 1);

  std::string whole = bytes;
  const auto atOnce = names(term::DecodeKeys(whole, false));
  std::string pending;
  const auto inReads = decodeInReads(bytes, readSize, pending);
  fuzz::Require(inReads == atOnce, "the keys do not depend on how the reads cut the bytes");
  fuzz::Require(pending == whole, "the same bytes wait for the next read");

  names(term::DecodeKeys(pending, true));
  fuzz::Require(pending.empty(), "a flush leaves nothing pending");
  return 0;
}
