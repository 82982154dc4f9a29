#include "term/color_profile.h"

#include "os/env.h"

namespace brenvik::term {

namespace {

ColorProfile terminalProfile(const EnvLookup& env) {
  const std::string term = env("TERM").value_or("");
  const std::string colorTerm = env("COLORTERM").value_or("");
  if (term == "dumb") return ColorProfile::Ascii;
  if (colorTerm == "truecolor" || colorTerm == "24bit") return ColorProfile::TrueColor;
  if (term.find("256color") != std::string::npos || term.find("kitty") != std::string::npos) {
    return ColorProfile::ANSI256;
  }
  return ColorProfile::ANSI;
}

}  // namespace

ColorProfile DetectProfile(bool isTerminal, const EnvLookup& env) {
  const std::string force = env("CLICOLOR_FORCE").value_or("");
  const bool forced = !force.empty() && force != "0";
  if (!env("NO_COLOR").value_or("").empty()) return ColorProfile::Ascii;
  if (env("CLICOLOR").value_or("x") == "0" && !forced) return ColorProfile::Ascii;
  const ColorProfile profile = isTerminal ? terminalProfile(env) : ColorProfile::Ascii;
  if (forced && profile == ColorProfile::Ascii) return ColorProfile::ANSI;
  return profile;
}

ColorProfile StdoutProfile() {
  static const ColorProfile profile = DetectProfile(os::StdoutIsTerminal(), os::LookupEnv);
  return profile;
}

}  // namespace brenvik::term
