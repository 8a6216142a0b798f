// Byte streams over blob and memo fields. TStream is the interface a data
// set's CreateBlobStream returns; a stream over a field writes its content
// back when it is destroyed (the data set decides how). TMemoryStream is a
// plain growable stream, for callers that need a scratch stream.
//
// Positions and sizes are byte counts; Read and Write return how many bytes
// they moved, never more than asked.
#pragma once

#include <cstdint>
#include <string>

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  // Drops everything from the position on.
  virtual void Truncate() = 0;

  std::int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  // The size by seeking to the end and back.
  std::int64_t Size();
  // The whole content, read from the beginning; the position ends at the end.
  std::string ReadAll();
  void WriteText(const std::string& text) { Write(text.data(), static_cast<std::int64_t>(text.size())); }
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string content) : data_(std::move(content)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Positions beyond the end are allowed; a write there fills the gap with zeros.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void Truncate() override;

  const std::string& Data() const { return data_; }

 private:
  std::string data_;
  std::int64_t position_ = 0;
};
