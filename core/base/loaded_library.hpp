// Libraries opened at run time by their sonames instead of linked, so that a process that never
// reads or writes a format never maps its library, nor the dozens of libraries that one pulls in:
// the dynamic loader's work and the page faults of mapping them are most of a short process's
// start. Each user opens its set once (from a function-local static) and never closes it.
//
// The functions are still declared by the libraries' own headers; only their addresses come from
// here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace tovik {

class LoadedLibraries {
 public:
  // Opens each of `sonames` in turn, with the libraries each needs, until one can't be opened.
  explicit LoadedLibraries(std::span<const char* const> sonames);
  LoadedLibraries(const LoadedLibraries&) = delete;
  LoadedLibraries& operator=(const LoadedLibraries&) = delete;

  // Points `slot` at the function `name` of the first opened library that has it; leaves it null
  // and notes the name when none has.
  template <class F>
  void bind(F*& slot, const char* name) {
    slot = reinterpret_cast<F*>(find(name));
  }

  // Nothing when every library opened and every function bound was found; else why not, as one
  // sentence whose subject is `what`, the libraries named for the user ("The SVG renderer").
  std::optional<std::string> failure(std::string_view what) const;

 private:
  void* find(const char* name);

  std::vector<void*> handles_;
  std::string unopened_;  // the soname that couldn't be opened
  std::string reason_;    // the loader's words for why
  std::string missing_;   // the first function not found
};

// What a user keeps of its set: `Functions` (its table of function pointers) bound, or why not.
template <class Functions>
struct BoundLibrary {
  Functions functions{};
  std::optional<std::string> failure;

  // The functions, or the failure as the error every caller gives.
  Result<const Functions*> ready() const {
    if (failure) return fail(error_from_message(*failure));
    return &functions;
  }
};

// Opens `sonames` and lets `bind` point each function of a `Functions` table at them (through
// LoadedLibraries::bind): the table, or why a library or function is missing, as a sentence whose
// subject is `what`. Called from a function-local static, so that the libraries are opened once.
template <class Functions, class Bind>
BoundLibrary<Functions> bind_library(std::span<const char* const> sonames, std::string_view what,
                                     Bind bind) {
  BoundLibrary<Functions> made;
  LoadedLibraries opened(sonames);
  bind(opened, made.functions);
  made.failure = opened.failure(what);
  return made;
}

}  // namespace tovik
