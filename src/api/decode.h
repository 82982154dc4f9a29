#pragma once

#include <string_view>
#include <vector>

#include "api/records.h"
#include "core/json.h"

namespace brenvik::api {

// JSON to records, the forgiving way of core::JSONFields: unknown keys ignored, missing or null
// ones left at zero, a wrong type an error.
core::Status Decode(const core::JSON& value, UserProfile& out);
core::Status Decode(const core::JSON& value, Service& out);
core::Status Decode(const core::JSON& value, Domain& out);
core::Status Decode(const core::JSON& value, DeployInfo& out);
core::Status Decode(const core::JSON& value, GitDeployKey& out);
core::Status Decode(const core::JSON& value, SSHKeyRegistered& out);
core::Status Decode(const core::JSON& value, DeployRecord& out);
core::Status Decode(const core::JSON& value, ListMeta& out);

// A list: null gives an empty list, a null item a zero record.
template <typename T>
core::Status Decode(const core::JSON& value, std::vector<T>& out) {
  out.clear();
  if (value.is_null()) return {};
  if (!value.is_array()) return core::Fail(core::JSONTypeError(value, "data", "array"));
  for (const core::JSON& item : value) {
    if (auto decoded = Decode(item, out.emplace_back()); !decoded) return decoded;
  }
  return {};
}

// The whole body as the envelope {"data": T, "message": …, "meta": …}.
template <typename T>
core::Result<APIResponse<T>> DecodeResponse(std::string_view body) {
  auto document = core::ParseJSON(body);
  if (!document) return core::Fail(document.error());
  APIResponse<T> response;
  auto read =
      core::JSONFields(*document, "APIResponse")
          .Nested("data", [&](const core::JSON& data) { return Decode(data, response.Data); })
          .Field("message", response.Message)
          .Nested("meta", [&](const core::JSON& meta) { return Decode(meta, response.Meta); })
          .Done();
  if (!read) return core::Fail(read.error());
  return response;
}

}  // namespace brenvik::api
