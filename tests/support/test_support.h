// Helpers shared by the test programs: a private temporary directory per test,
// paths of the fixture folders, whole-file reads and writes, and the message
// an action raises.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace orvex::test {

// A fresh directory under the system temp folder, removed with everything in it
// when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// ../shared/fixtures/<relative>: files written by other xBase programs (read-only).
std::string SharedFixture(const std::string& relative);
// tests/fixtures/<relative>: the project's own small fixtures.
std::string TestFixture(const std::string& relative);
// The build tree's top directory (where the tools are built).
std::string BinaryDir();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Copies a fixture into dir and returns the copy's path.
std::string CopyInto(const std::string& source, const TempDir& dir, const std::string& name = "");

// The message of the orvex::Error that action raises, or "(no error)".
std::string ErrorOf(const std::function<void()>& action);

// Runs body in a forked child (a second workstation); its result, 0 for
// success, is the child's exit code (99 when body throws). ExitCodeOf waits
// for the child: its exit code, -1 when it did not exit normally.
pid_t Spawn(const std::function<int()>& body);
int ExitCodeOf(pid_t pid);

}  // namespace orvex::test
