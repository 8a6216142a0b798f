// The shared frame of the tools' main functions.
#include "tools/tool_main.h"

#include <cstdio>
#include <exception>

namespace orvex::tools {

// Passes body's own status through unchanged; UsageError must be caught before std::exception, its
// base, or bad usage would exit 1 without the usage text.
int RunToolMain(const char* tool, const char* usage, const std::function<int()>& body) {
  try {
    return body();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\n%s", tool, e.what(), usage);
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", tool, e.what());
    return kExitFailure;
  } catch (...) {
    // Anything thrown that is not a std::exception offers no what() to print.
    std::fprintf(stderr, "%s: unexpected failure\n", tool);
    return kExitFailure;
  }
}

}  // namespace orvex::tools
