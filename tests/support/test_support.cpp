/*
 * Gives the tests their scratch directories, whole-file binary reads and writes, fixture paths
 * fixed at build time, and child processes. A directory lives as long as its TempDir, so paths
 * inside it must not outlive that object. A pid from Spawn goes to ExitCodeOf once, which waits
 * for the child and reaps it.
 */
#include "tests/support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/errors.h"

namespace orvex::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvex-test-XXXXXX").string();
  // mkdtemp overwrites the X's in pattern's own buffer, so path_ is taken only after it succeeds.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, since an exception leaving a
  // destructor would terminate the program.
  std::filesystem::remove_all(path_, ignored);
}

std::string SharedFixture(const std::string& relative) {
  return std::string(ORVEX_SHARED_FIXTURES) + "/" + relative;
}

std::string TestFixture(const std::string& relative) {
  return std::string(ORVEX_TEST_FIXTURES) + "/" + relative;
}

std::string BinaryDir() {
  return ORVEX_BINARY_DIR;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string CopyInto(const std::string& source, const TempDir& dir, const std::string& name) {
  std::filesystem::path target =
      dir.path() / (name.empty() ? std::filesystem::path(source).filename() : std::filesystem::path(name));
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  // copy_file carries the source's permissions along, so a read-only fixture would give a copy
  // that tests cannot modify.
  std::filesystem::permissions(target,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  return target.string();
}

// Only orvex::Error becomes text; other exceptions pass through to the caller.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const orvex::Error& e) {
    return e.what();
  }
  return "(no error)";
}

pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Stays 99 when body throws a std::exception; _exit then ends the child without returning into
    // the parent's test run or flushing inherited stdio buffers.
    int code = 99;
    try {
      code = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child failed: %s\n", e.what());
    }
    ::_exit(code);
  }
  return pid;
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  // A child killed by a signal gives -1, which no normal exit status (0 to 255) can equal.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace orvex::test
