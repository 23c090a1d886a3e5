// The scaler's parameter blocks of port 0 and port 1: fourteen values each,
// as a JSON list checked against the ranges the library accepts.
#include <array>
#include <string>
#include <string_view>

#include "serve/unit_api.h"
#include "serve/unit_api_support.h"
#include "solvic.h"

namespace solvic::cli::serve {
namespace {

using nlohmann::json;
using unit_api_support::valueList;

// The kinds of the arguments, in the order the exports take them.
constexpr std::string_view kScalerPort0 = "PCDPCDPRCDPRCD";
constexpr std::string_view kScalerPort1 = "PRCDPRCDPCDPCD";

}  // namespace

Reply UnitApi::scalerPort(std::string_view port, const json& body) {
  if (port != "0" && port != "1")
    return badInput("unknown scaler port \"" + std::string(port) + "\"; the ports are 0 and 1");
  const bool second = port == "1";
  std::string reason;
  auto v = valueList<14>(body, second ? kScalerPort1 : kScalerPort0, reason);
  if (!v) return badInput(reason);
  using P = SOLVIC_SCALEPORT;
  using C = SOLVIC_SCALEPORT_CS;
  using D = SOLVIC_SCALEPORT_DC;
  using R = SOLVIC_SCALEPORT_RESO;
  const std::array<int, 14>& a = *v;
  auto outcome = run([&] {
    return second ? setPort1ScalePara(P(a[0]), R(a[1]), C(a[2]), D(a[3]), P(a[4]), R(a[5]), C(a[6]),
                                      D(a[7]), P(a[8]), C(a[9]), D(a[10]), P(a[11]), C(a[12]),
                                      D(a[13]))
                  : setPort0ScalePara(P(a[0]), C(a[1]), D(a[2]), P(a[3]), C(a[4]), D(a[5]), P(a[6]),
                                      R(a[7]), C(a[8]), D(a[9]), P(a[10]), R(a[11]), C(a[12]),
                                      D(a[13]));
  });
  if (!outcome || !outcome->ok) return failed("setting scaler port " + std::string(port), outcome);
  publishChange("scaler", {{"port", second ? 1 : 0}, {"values", a}});
  return {200, {{"ok", true}, {"port", second ? 1 : 0}, {"values", a}}};
}

}  // namespace solvic::cli::serve
