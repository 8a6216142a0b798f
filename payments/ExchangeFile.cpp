// Whole-file replacement for the exported files (see ExchangeFile.h). The new
// file is named ".<target>.<pid>.<n>.tmp" in the target's directory and is
// created exclusively, so two writers never share it; it gets the ordinary
// permissions of a new file (0666 less the umask).
#include "payments/ExchangeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace orvex {

namespace {

std::string Failure(const std::string& path, int error) {
  return "Не удалось записать файл " + path + ": " + std::strerror(error);
}

// Writes all of bytes, going on after short writes and interrupts.
bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Creates a fresh temporary file beside target; -1 with errno set on failure.
int CreateBeside(const std::filesystem::path& target, std::string& tempName) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                             std::to_string(counter++) + ".tmp";
    tempName = (dir / name).string();
    const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Makes the rename itself durable; a directory that cannot be synced (some
// network file systems) is no failure of the file.
void SyncDirectory(const std::filesystem::path& target) {
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string ReplaceFileWhole(const std::string& path, std::string_view bytes) {
  const std::filesystem::path target(path);
  if (path.empty() || !target.has_filename()) return "Не указано имя файла для записи";
  std::string temp;
  const int fd = CreateBeside(target, temp);
  if (fd < 0) return Failure(path, errno);
  int error = 0;
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return Failure(path, error);
  }
  SyncDirectory(target);
  return {};
}

}  // namespace orvex
