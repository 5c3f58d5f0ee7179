// The targets a server offers: one per provisioned token, named after its disk number.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ovix::sim::iscsi {

struct TargetList {
  std::vector<std::string> disks;
  std::string portal;  // HOST:PORT,1 as SendTargets gives it

  static std::string NameOf(const std::string& disk) { return "iqn.2026-01.sim.ovix:" + disk; }
  // The disk behind a target name, if it is one of ours.
  std::optional<std::string> DiskOf(const std::string& name) const {
    for (const std::string& disk : disks) {
      if (NameOf(disk) == name) return disk;
    }
    return std::nullopt;
  }
};

}  // namespace ovix::sim::iscsi
