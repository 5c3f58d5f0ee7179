#include "iscsi/disk_images.h"

#include <algorithm>

namespace ovix::sim::iscsi {
namespace {

bool Fits(std::uint64_t first, std::uint64_t count) { return first <= kBlockCount && count <= kBlockCount - first; }

}  // namespace

bool DiskImages::Read(const std::string& disk, std::uint64_t first, std::uint64_t count, Bytes& into) {
  if (!Fits(first, count)) return false;
  into.assign(count * kBlockSize, 0);
  store_.Read([&](Database& database) {
    Statement statement =
        database.Prepare("SELECT block, content FROM disk_blocks WHERE disk = ? AND block >= ? AND block < ?");
    statement.Bind(disk, static_cast<std::int64_t>(first), static_cast<std::int64_t>(first + count));
    while (statement.Step()) {
      std::uint64_t block = static_cast<std::uint64_t>(statement.Integer(0));
      Bytes content = statement.Blob(1);
      if (block < first || block >= first + count || content.size() != kBlockSize) continue;
      std::copy(content.begin(), content.end(), into.begin() + static_cast<std::ptrdiff_t>((block - first) * kBlockSize));
    }
  });
  return true;
}

bool DiskImages::Write(const std::string& disk, std::uint64_t first, ByteView blocks) {
  if (blocks.size() % kBlockSize != 0 || !Fits(first, blocks.size() / kBlockSize)) return false;
  store_.Write([&](Database& database) {
    for (std::size_t offset = 0; offset < blocks.size(); offset += kBlockSize) {
      database.Run("INSERT OR REPLACE INTO disk_blocks (disk, block, content) VALUES (?, ?, ?)", disk,
                   static_cast<std::int64_t>(first + offset / kBlockSize), blocks.subspan(offset, kBlockSize));
    }
  });
  return true;
}

}  // namespace ovix::sim::iscsi
