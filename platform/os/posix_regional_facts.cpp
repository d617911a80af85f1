#include <cstdlib>

#include "platform/os/regional_facts.h"

namespace tableclip {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

RegionalFacts ReadRegionalFacts() {
  return LocaleVariables{.lc_all = Variable("LC_ALL"),
                         .lc_time = Variable("LC_TIME"),
                         .lc_numeric = Variable("LC_NUMERIC"),
                         .lc_ctype = Variable("LC_CTYPE"),
                         .lang = Variable("LANG")};
}

}  // namespace tableclip
