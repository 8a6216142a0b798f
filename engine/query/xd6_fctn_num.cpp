// Built-in functions on numbers: absolute value, rounding to whole numbers,
// remainder, trigonometry, logarithms and the two annuity functions FV and PV.
//
// Arguments outside the domain of a function raise the function's own
// message where the language defines one (ACOS, ASIN, LOG, LOG10, the
// payment time of FV and PV), and the platform's arithmetic faults
// (orvex::RaiseInvalidArgument and kin) otherwise.
#include <cmath>
#include <cstdint>

#include "engine/query/xd6_fctn.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.1415926535897932385;
// Rates closer to 0 than this use the series form of the annuity factor,
// whose closed form loses its digits there.
constexpr double kSmallRate = 0.000061;
// A compound factor above this is out of the range FV computes.
constexpr double kMaxCompound = 1e16;

// A whole number for CEILING and FLOOR, which give 32-bit signed results.
double Int32Result(double whole) {
  if (!(whole >= INT32_MIN && whole <= INT32_MAX)) orvex::RaiseInvalidArgument();
  return whole == 0 ? 0.0 : whole;
}

// The inputs of FV and PV: payment P, rate r, periods p (whole), the other
// value (V or F, default 0) and s, 1 for payments at the start of a period.
struct Annuity {
  double payment = 0;
  double rate = 0;
  double periods = 0;
  double other = 0;
  double start = 0;
  double compound = 1;  // C = (1 + r)^p
  double factor = 0;    // A
};

Annuity ReadAnnuity(TxdExpFunction& node, const char* timingName) {
  Annuity a;
  a.payment = orvex::NumberArg(node, 0);
  a.rate = orvex::NumberArg(node, 1);
  a.periods = std::trunc(orvex::NumberArg(node, 2));
  orvex::OptionalNumber(node, 3, a.other);
  double timing = 0;
  if (orvex::OptionalNumber(node, 4, timing)) {
    if (!(std::fabs(timing) <= 1)) orvex::RaiseArgumentRange(timingName, "0 or 1");
    a.start = std::trunc(timing) == 1 ? 1 : 0;
  }
  if (!(a.rate > -1) || !std::isfinite(a.periods)) orvex::RaiseInvalidArgument();
  const double r = a.rate;
  const double p = a.periods;
  if (r == 0) {
    a.compound = 1;
    a.factor = p;
  } else {
    a.compound = std::pow(1 + r, p);
    if (std::fabs(r) < kSmallRate) {
      a.factor = p * (1 + r * (p - 1) / 2) * (1 + r * a.start);
    } else {
      a.factor = (a.compound - 1) / r * (1 + r * a.start);
    }
  }
  return a;
}

double FiniteResult(double x) {
  if (!std::isfinite(x)) orvex::RaiseInvalidArgument();
  return x;
}

}  // namespace

double TxdUDFAbsolute::Compute(double n) const {
  return std::fabs(n);
}

double TxdUDFArcCos::Compute(double n) const {
  if (!(std::fabs(n) <= 1)) orvex::RaiseArgumentRange("ACOS", "-1 to +1");
  return std::acos(n);
}

double TxdUDFArcSin::Compute(double n) const {
  if (!(std::fabs(n) <= 1)) orvex::RaiseArgumentRange("ASIN", "-1 to +1");
  return std::asin(n);
}

double TxdUDFArcTan::Compute(double n) const {
  return std::atan(n);
}

void TxdUDFArcTan2::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const double y = orvex::NumberArg(node, 0);
  const double x = orvex::NumberArg(node, 1);
  value.SetNumber(std::atan2(y, x));
  type = TxdExpType::Number;
}

double TxdUDFCeiling::Compute(double n) const {
  return Int32Result(std::ceil(n));
}
double TxdUDFFloor::Compute(double n) const {
  return Int32Result(std::floor(n));
}
double TxdUDFInt::Compute(double n) const {
  return std::trunc(n);
}

double TxdUDFCosine::Compute(double n) const {
  return std::cos(n);
}
double TxdUDFSin::Compute(double n) const {
  return std::sin(n);
}
double TxdUDFTan::Compute(double n) const {
  return std::tan(n);
}
double TxdUDFDegToRad::Compute(double n) const {
  return n / kDegreesPerRadian;
}
double TxdUDFRadToDeg::Compute(double n) const {
  return n * kDegreesPerRadian;
}

double TxdUDFLog::Compute(double n) const {
  if (!(n > 0)) orvex::RaiseArgumentRange("LOG", "> 0");
  return std::log(n);
}

double TxdUDFLog10::Compute(double n) const {
  if (!(n > 0)) orvex::RaiseArgumentRange("LOG10", "> 0");
  return std::log10(n);
}

// Remainder of the whole numbers, with the sign of the dividend.
void TxdUDFMod::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const double a = std::trunc(orvex::NumberArg(node, 0));
  const double b = std::trunc(orvex::NumberArg(node, 1));
  if (b == 0) orvex::RaiseIntegerDivide();
  if (!std::isfinite(a) || std::isnan(b)) orvex::RaiseInvalidArgument();
  const double r = std::fmod(a, b);
  value.SetNumber(r == 0 ? 0.0 : r);
  type = TxdExpType::Number;
}

// |-(V*C + P*A)|
void TxdUDFFutureValue::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const Annuity a = ReadAnnuity(node, "FV PaymentTime");
  if (!(a.compound <= kMaxCompound)) orvex::RaiseInvalidArgument();
  value.SetNumber(FiniteResult(std::fabs(-(a.other * a.compound + a.payment * a.factor))));
  type = TxdExpType::Number;
}

// |(-F - P*A) / C|. For a compound factor beyond the range of doubles the
// limit of the formula is taken: F/C and 1/C vanish, leaving P*(1+r*s)/r.
void TxdUDFPresentValue::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const Annuity a = ReadAnnuity(node, "PV PaymentTime");
  double result = 0;
  if (std::isinf(a.compound)) {
    result = std::fabs(a.rate) < kSmallRate ? 0.0 : a.payment * (1 + a.rate * a.start) / a.rate;
  } else {
    if (a.compound == 0) orvex::RaiseFloatDivide();
    result = (-a.other - a.payment * a.factor) / a.compound;
  }
  value.SetNumber(FiniteResult(std::fabs(result)));
  type = TxdExpType::Number;
}
