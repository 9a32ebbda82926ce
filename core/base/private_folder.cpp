#include "core/base/private_folder.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace tovik {

Result<PrivateFolder> PrivateFolder::create() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return fail(CoreError::io(error));
  // mkdtemp fills the six X with letters and digits and makes the folder with mode 0700.
  std::string pattern = (base / ".tmpXXXXXX").native();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(CoreError::last_io());
  return PrivateFolder(std::filesystem::path(std::move(pattern)));
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tovik
