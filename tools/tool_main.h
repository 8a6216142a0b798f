// The frame every command-line tool's main shares: bad usage exits 2 with
// the message and the usage text, any other failure exits 1 with
// "<tool>: <message>" on stderr.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace orvex::tools {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A command line the tool cannot take; its message names what is wrong.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& m) : std::runtime_error(m) {}
};

// Runs body (which parses the arguments and does the tool's work) and turns
// what it throws into the tool's exit status and message.
int RunToolMain(const char* tool, const char* usage, const std::function<int()>& body);

}  // namespace orvex::tools
