#include "iscsi/disk_images.h"

namespace ovix::sim::iscsi {
namespace {

bool Fits(std::uint64_t first, std::uint64_t count) { return first <= kBlockCount && count <= kBlockCount - first; }

}  // namespace

bool DiskImages::Read(const std::string& disk, std::uint64_t first, std::uint64_t count, Bytes& into) {
  if (!Fits(first, count)) return false;
  std::lock_guard lock(mutex_);
  const Bytes& image = Image(disk);
  into.assign(image.begin() + static_cast<std::ptrdiff_t>(first * kBlockSize),
              image.begin() + static_cast<std::ptrdiff_t>((first + count) * kBlockSize));
  return true;
}

bool DiskImages::Write(const std::string& disk, std::uint64_t first, ByteView blocks) {
  if (blocks.size() % kBlockSize != 0 || !Fits(first, blocks.size() / kBlockSize)) return false;
  std::lock_guard lock(mutex_);
  std::copy(blocks.begin(), blocks.end(), Image(disk).begin() + static_cast<std::ptrdiff_t>(first * kBlockSize));
  return true;
}

Bytes& DiskImages::Image(const std::string& disk) {
  Bytes& image = images_[disk];
  if (image.empty()) image.resize(kBlockCount * kBlockSize);
  return image;
}

}  // namespace ovix::sim::iscsi
