// TStream helpers and TMemoryStream.
#include "platform/db_stream.h"

#include <algorithm>
#include <cstring>

std::int64_t TStream::Size() {
  const std::int64_t here = Seek(0, TSeekOrigin::Current);
  const std::int64_t end = Seek(0, TSeekOrigin::End);
  Seek(here, TSeekOrigin::Beginning);
  return end;
}

std::string TStream::ReadAll() {
  const std::int64_t size = Size();
  std::string text(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
  Seek(0, TSeekOrigin::Beginning);
  const std::int64_t got = size > 0 ? Read(text.data(), size) : 0;
  text.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
  return text;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(data_.size());
  if (count <= 0 || position_ >= size) return 0;
  const std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const auto end = static_cast<std::size_t>(position_ + count);
  if (data_.size() < end) data_.resize(end, '\0');
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::Current) base = position_;
  if (origin == TSeekOrigin::End) base = static_cast<std::int64_t>(data_.size());
  position_ = std::max<std::int64_t>(0, base + offset);
  return position_;
}

void TMemoryStream::Truncate() {
  if (static_cast<std::size_t>(position_) < data_.size()) data_.resize(static_cast<std::size_t>(position_));
}
