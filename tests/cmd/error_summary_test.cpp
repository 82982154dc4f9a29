#include <gtest/gtest.h>

#include "cmd/context.h"

namespace brenvik::cmd {
namespace {

std::string summaryOf(const std::string& message) {
  return errorSummary(core::Status(core::Fail(core::Error(message))));
}

TEST(ErrorSummary, KeepsAtMost500BytesAndNeverHalfACharacter) {
  const std::string a499(499, 'a');
  const std::string a498(498, 'a');
  const std::string a497(497, 'a');
  const struct {
    std::string message;
    std::string summary;
  } cases[] = {
      {"", ""},
      {std::string(500, 'x'), std::string(500, 'x')},
      {std::string(501, 'x'), std::string(500, 'x') + "…"},
      {std::string(498, 'a') + "é", std::string(498, 'a') + "é"},  // exactly 500 bytes
      {a499 + "é", a499 + "…"},                                    // é would end at byte 501
      {a498 + "€x", a498 + "…"},                                   // € takes bytes 499 to 501
      {a497 + "€x", a497 + "€…"},                                  // € ends at byte 500
      {a497 + "😀", a497 + "…"},                                    // four bytes, one too many
      {std::string(501, '\xff'), std::string(500, '\xff') + "…"},  // invalid bytes: any cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summaryOf(c.message), c.summary) << c.message.size();
  }
  EXPECT_EQ(errorSummary({}), "");
}

}  // namespace
}  // namespace brenvik::cmd
