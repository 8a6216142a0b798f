// The one base of every exception the program raises. The engine's exceptions
// (ECorvaneError and its kin) and the data-set framework's EDatabaseError derive
// from it, so a window's top-level handler can catch them all and show the
// message text unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace orvex {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Raised by the text-to-number and text-to-date conversions of the platform
// (the system's own conversion error).
class EConvertError : public Error {
 public:
  explicit EConvertError(const std::string& message) : Error(message) {}
};

}  // namespace orvex
