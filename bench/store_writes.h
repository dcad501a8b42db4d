// The floor of a benchmark's settings writes: what that many writes of the settings file would cost were
// they nothing but the atomic write (a temporary file, then the rename) of the file as it ends.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <filesystem>

#include "platform/foundation/file_system.h"
#include "platform/objc/value.h"
#include "store/settings_store.h"

namespace bench {

// CPU time in ms of `writes` atomic writes of `bytes` to a file beside the settings file.
inline double rawWritesMs(const objc::Data& bytes, uint64_t writes) {
  std::filesystem::path path = TalvoSettingsStore::sharedStore().fileURL().parent_path() / "raw-writes.plist";
  std::clock_t start = std::clock();
  for (uint64_t i = 0; i < writes; ++i)
    benchmark::DoNotOptimize(foundation::writeFileAtomically(path, bytes).ok());
  return 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC;
}

}  // namespace bench
