// EntryNames: the names of one archive's entries, each file's display name made unique by " 2",
// " 3" and so on before its extension ("a.txt", "a 2.txt"; "README", "README 2."), a backslash
// becoming "_" (extractors on Windows take it for a folder step, and "..\\x" would climb out of
// the folder extracted to).
//
// Numbers are never freed, so the search for a repeated name resumes where it last stopped.
// Belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tovik::files_internal {

class EntryNames {
 public:
  // The entry name for `path`, unused so far in this archive, now taken.
  std::string take(const std::filesystem::path& path);

 private:
  std::unordered_set<std::string> used_;
  // Where the numbering of each repeated stem and extension stands.
  std::unordered_map<std::string, uint64_t> next_;
};

}  // namespace tovik::files_internal
