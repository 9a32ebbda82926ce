// The bound PDFium library: the functions of its C interface that the renderer uses, declared
// here from the library's documentation, and the lock every call holds.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/expected.hpp"

namespace tovik::pdfium_internal {

// The library's handles are opaque pointers; its BOOL is an int and its DWORD an unsigned long.
using Document = void*;
using Page = void*;
using Bitmap = void*;
using TextPage = void*;

// The library's FPDF_FILEACCESS: the document's bytes read through a callback, not from a path.
struct FileAccess {
  unsigned long file_length;
  // Copies `size` bytes from `position` into `buffer`; nonzero when all of them were had.
  int (*get_block)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
  void* param;
};

struct Functions {
  void (*init_library)();
  Document (*load_custom_document)(FileAccess* access, const char* password);
  void (*close_document)(Document);
  unsigned long (*get_last_error)();
  int (*get_page_count)(Document);
  Page (*load_page)(Document, int index);
  void (*close_page)(Page);
  float (*get_page_width)(Page);
  float (*get_page_height)(Page);
  // A bitmap over the caller's pixels, which the library neither allocates nor clears nor frees.
  Bitmap (*bitmap_create_ex)(int width, int height, int format, void* first_scan, int stride);
  int (*bitmap_fill_rect)(Bitmap, int left, int top, int width, int height, unsigned long colour);
  void (*bitmap_destroy)(Bitmap);
  void (*render_page_bitmap)(Bitmap, Page, int x, int y, int width, int height, int rotate,
                             int flags);
  TextPage (*text_load_page)(Page);
  void (*text_close_page)(TextPage);
  int (*text_count_chars)(TextPage);
  int (*text_get_bounded_text)(TextPage, double left, double top, double right, double bottom,
                               unsigned short* buffer, int length);
};

struct Library {
  void* handle = nullptr;  // from dlopen; never closed once bound
  Functions fn{};
};

// The one lock of every call into any loaded PDFium. Recursive, so that a caller may hold it
// across several calls while the handles it destroys take it again.
std::recursive_mutex& pdfium_lock();

// The library file's name on this platform.
inline constexpr const char* kLibraryFile = "libpdfium.so";

// Loads the library at `path` (a full path, or the bare file name for the system's search) and
// binds every function, then initialises it; the reason as text when any step fails, with the
// library unloaded again.
Expected<std::unique_ptr<Library>, std::string> bind_library(const std::string& path);

// The folders looked in, in order: the recorded folder, TOVIK_PDFIUM_DIR, the source tree's.
std::vector<std::filesystem::path> candidate_folders(
    const std::optional<std::filesystem::path>& recorded, const char* environment,
    const std::filesystem::path& source_tree);

// The outcome for these folders: the first that holds the library file decides it (a folder of
// that name does not count); with none, `fallback` is loaded by the system's search.
Expected<std::unique_ptr<Library>, std::string> load_from(
    const std::vector<std::filesystem::path>& folders, const std::string& fallback);

}  // namespace tovik::pdfium_internal
