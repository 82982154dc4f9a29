// Bodies of API answers, decoded as the envelope of every record type the client reads.

#include "api/decode.h"
#include "check.h"

using namespace brenvik;

namespace {

template <typename T>
void decodeAs(std::string_view body) {
  const auto response = api::DecodeResponse<T>(body);
  if (!response) {
    fuzz::Require(!response.error().Message().empty(), "a decoding error says something");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body = fuzz::Text(data, size);
  decodeAs<api::UserProfile>(body);
  decodeAs<std::vector<api::Service>>(body);
  decodeAs<std::vector<api::Domain>>(body);
  decodeAs<api::Domain>(body);
  decodeAs<api::DeployInfo>(body);
  decodeAs<api::GitDeployKey>(body);
  decodeAs<api::SSHKeyRegistered>(body);
  decodeAs<std::vector<api::DeployRecord>>(body);
  return 0;
}
