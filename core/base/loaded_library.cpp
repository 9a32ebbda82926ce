#include "core/base/loaded_library.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

namespace tovik {

LoadedLibraries::LoadedLibraries(std::span<const char* const> sonames) {
  for (const char* soname : sonames) {
    ::dlerror();
    // Local: the program's own symbols never resolve to them, nor theirs to another library's.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      unopened_ = soname;
      reason_ = why ? why : "no reason given";
      return;
    }
    handles_.push_back(handle);
  }
}

void* LoadedLibraries::find(const char* name) {
  if (!unopened_.empty()) return nullptr;
  for (void* handle : handles_) {
    if (void* symbol = ::dlsym(handle, name)) return symbol;
  }
  if (missing_.empty()) missing_ = name;
  return nullptr;
}

std::optional<std::string> LoadedLibraries::failure(std::string_view what) const {
  if (!unopened_.empty()) {
    // The loader names the file it could not find first: this one, or a library it needs.
    if (reason_.starts_with(unopened_ + ": cannot open shared object file")) {
      return fmt::format("{} isn't installed: {} wasn't found.", what, unopened_);
    }
    return fmt::format("{} couldn't be loaded: {}.", what, reason_);
  }
  if (!missing_.empty()) return fmt::format("{} is too old: it lacks {}.", what, missing_);
  return std::nullopt;
}

}  // namespace tovik
