// Writes the fuzz targets' seed corpora from the simulated world's own records, replies
// and type records: fuzz_seeds FUZZ_DIRECTORY, the sources' fuzz/, whose corpus/ it
// fills and whose <target>.options give each target's max_len.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>

#include "common/key_ids.h"
#include "seeds/proxy_seeds.h"
#include "seeds/seed_files.h"
#include "seeds/token_seeds.h"
#include "state/state_store.h"
#include "world/provisioning.h"

namespace {

namespace fs = std::filesystem;
using namespace ovix;

// A state file of its own, gone afterwards.
class TemporaryState {
 public:
  // mkdtemp writes the chosen name over the X's in place, so it needs a mutable string, and the
  // path is taken only afterwards.
  TemporaryState() {
    std::string pattern = (fs::temp_directory_path() / "ovix-seeds-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    directory_ = pattern;
  }
  // The overload with an error code is used because an exception leaving a destructor would end
  // the program.
  ~TemporaryState() {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  std::string file() const { return (directory_ / "state.db").string(); }

 private:
  fs::path directory_;
};

// The first line that is wholly a max_len setting wins: "max_len = 4096" gives 4096, while a line
// with other text after the number is passed over. A missing options file reads as having no lines
// and ends in the same exception.
std::size_t MaxLength(const fs::path& fuzz, std::string_view target) {
  const fs::path options = fuzz / (std::string(target) + ".options");
  std::ifstream file(options);
  const std::regex setting(R"(\s*max_len\s*=\s*(\d+)\s*)");
  for (std::string line; std::getline(file, line);) {
    if (std::smatch match; std::regex_match(line, match, setting)) return std::stoul(match[1]);
  }
  throw std::runtime_error("no max_len in " + options.string());
}

// Led by the key's own digits, so that no two keys are alike.
sim::Key FixedKey(std::string_view key_id) {
  // The first four characters must be decimal digits, packed two to a byte: "1234" gives 12 34,
  // and the bytes after them are A2, A3 and so on.
  sim::Key key{};
  key[0] = static_cast<std::uint8_t>((key_id[0] - '0') << 4 | (key_id[1] - '0'));
  key[1] = static_cast<std::uint8_t>((key_id[2] - '0') << 4 | (key_id[3] - '0'));
  for (std::size_t index = 2; index < key.size(); ++index) key[index] = static_cast<std::uint8_t>(0xA0 + index);
  return key;
}

sim::ProvisionOptions FixedToken() {
  sim::ProvisionOptions options;
  options.disk = "661234567890";
  options.pin = "88888888";
  // Every known key id gets a key, since the seed writers look keys up with at(), which throws for
  // an absent one.
  for (std::string_view key_id : sim::kKeyIds) options.keys[std::string(key_id)] = FixedKey(key_id);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds FUZZ_DIRECTORY\n";
    return 2;
  }
  try {
    const fs::path fuzz = argv[1];
    // Declared before the store so that it is destroyed after it: the directory goes only once the
    // store is closed.
    TemporaryState state;
    sim::StateStore store(state.file(), sim::StateStore::Mode::kCreateIfMissing);
    const sim::ProvisionOptions options = FixedToken();
    const sim::ProvisionedToken token = sim::Provision(store, options);
    const fuzz::SeedFiles seeds(fuzz / "corpus");
    // Token seeds come first because the proxy's two code scans send values of the invoice made
    // out here. max_len is passed along to size the large decoding seed.
    const fuzz::ScannedInvoice invoice =
        fuzz::WriteTokenSeeds(store, token, options.keys.at(std::string(sim::kManagementKey)),
                              MaxLength(fuzz, "invoice_decoding_fuzz"), seeds);
    fuzz::WriteProxySeeds(store, token, options.keys, invoice, seeds);
  } catch (const std::exception& error) {
    // Seeds written before a failure stay on disk; the exit status 1 tells that the corpus may be
    // incomplete.
    std::cerr << "fuzz_seeds: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
