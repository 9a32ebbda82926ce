#include "core/pdfium/pdfium.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include <dlfcn.h>
#include <fmt/format.h>
#include <unistd.h>

#include "core/base/paths.hpp"
#include "core/pdfium/internal/library.hpp"

namespace tovik {

namespace pdfium_internal {

std::recursive_mutex& pdfium_lock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

// A bitmap needs at most what one decoded picture may take elsewhere in the engine.
constexpr size_t kMaxBitmapBytes = size_t{512} << 20;

// The library's render flag that draws annotations, as its default configuration does.
constexpr int kRenderAnnotations = 0x01;

// The library's bitmap format of four bytes a pixel: blue, green, red, alpha (red first when drawn
// with kRenderRgbOrder).
constexpr int kBitmapBgra = 4;
// The render flag that draws red, green, blue rather than blue, green, red.
constexpr int kRenderRgbOrder = 0x10;

template <class F>
bool bind(void* handle, const char* name, F& slot, std::string& missing) {
  void* symbol = ::dlsym(handle, name);
  if (!symbol) {
    if (missing.empty()) missing = name;
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

// The library's last error as a sentence for the messages that carry it.
std::string last_error_text(const Functions& fn) {
  switch (fn.get_last_error()) {
    case 2:
      return "the file is missing or can't be read.";
    case 3:
      return "the file isn't a PDF or is damaged.";
    case 4:
      return "it is password-protected.";
    case 5:
      return "its security scheme isn't supported.";
    case 6:
      return "the page is missing or damaged.";
    default:
      return "the PDF renderer couldn't read it.";
  }
}

// The same for a document that would not open, as a sentence about the file `name`.
std::string open_error_text(const Functions& fn, std::string_view name) {
  switch (fn.get_last_error()) {
    case 2:
      return fmt::format("{} can't be read.", name);
    case 4:
      return fmt::format("{} is password-protected.", name);
    case 5:
      return fmt::format("{}'s security scheme isn't supported.", name);
    default:
      return fmt::format("{} isn't a PDF or is damaged.", name);
  }
}

// Why InputFile would not open a file, as a sentence about it.
std::string unreadable_text(const CoreError& error, std::string_view name) {
  const std::error_code& code = error.io_code();
  if (code == std::errc::no_such_device) return fmt::format("{} isn't a regular file.", name);
  if (code == std::errc::is_a_directory) return fmt::format("{} is a folder.", name);
  if (code == std::errc::no_such_file_or_directory) return fmt::format("{} doesn't exist.", name);
  if (code) return fmt::format("{} can't be read ({}).", name, code.message());
  return error_text(error);
}

int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size);

}  // namespace

// What the library reads a document from: the open file and the callback over it.
struct Source {
  explicit Source(InputFile opened) : file(std::move(opened)) {
    access.file_length = static_cast<unsigned long>(file.size());
    access.get_block = &read_block;
    access.param = this;
  }
  InputFile file;
  FileAccess access{};
  // Written by the reads, which run under the lock.
  uint64_t bytes_read = 0;
};

namespace {

// Positioned reads: the library asks for blocks in any order, from any thread holding the lock.
int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  auto& source = *static_cast<Source*>(param);
  const uint64_t end = uint64_t{position} + size;
  if (end < position || end > source.file.size()) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(source.file.fd(), buffer + done, size - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    // A file that shrank since it was opened ends here, as damage.
    if (n <= 0) return 0;
    done += static_cast<size_t>(n);
  }
  source.bytes_read += size;
  return 1;
}

}  // namespace

Expected<std::unique_ptr<Library>, std::string> bind_library(const std::string& path) {
  ::dlerror();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return Unexpected(
        fmt::format("{} couldn't be loaded ({}).", path, why ? why : "no reason given"));
  }
  auto library = std::make_unique<Library>();
  library->handle = handle;
  Functions& fn = library->fn;
  std::string missing;
  bind(handle, "FPDF_InitLibrary", fn.init_library, missing);
  bind(handle, "FPDF_LoadCustomDocument", fn.load_custom_document, missing);
  bind(handle, "FPDF_CloseDocument", fn.close_document, missing);
  bind(handle, "FPDF_GetLastError", fn.get_last_error, missing);
  bind(handle, "FPDF_GetPageCount", fn.get_page_count, missing);
  bind(handle, "FPDF_LoadPage", fn.load_page, missing);
  bind(handle, "FPDF_ClosePage", fn.close_page, missing);
  bind(handle, "FPDF_GetPageWidthF", fn.get_page_width, missing);
  bind(handle, "FPDF_GetPageHeightF", fn.get_page_height, missing);
  bind(handle, "FPDFBitmap_CreateEx", fn.bitmap_create_ex, missing);
  bind(handle, "FPDFBitmap_FillRect", fn.bitmap_fill_rect, missing);
  bind(handle, "FPDFBitmap_Destroy", fn.bitmap_destroy, missing);
  bind(handle, "FPDF_RenderPageBitmap", fn.render_page_bitmap, missing);
  bind(handle, "FPDFText_LoadPage", fn.text_load_page, missing);
  bind(handle, "FPDFText_ClosePage", fn.text_close_page, missing);
  bind(handle, "FPDFText_CountChars", fn.text_count_chars, missing);
  bind(handle, "FPDFText_GetBoundedText", fn.text_get_bounded_text, missing);
  if (!missing.empty()) {
    ::dlclose(handle);
    return Unexpected(fmt::format("{} lacks the function {}.", path, missing));
  }
  std::lock_guard lock(pdfium_lock());
  fn.init_library();
  return library;
}

std::vector<std::filesystem::path> candidate_folders(
    const std::optional<std::filesystem::path>& recorded, const char* environment,
    const std::filesystem::path& source_tree) {
  std::vector<std::filesystem::path> folders;
  if (recorded) folders.push_back(*recorded);
  if (environment && *environment) folders.emplace_back(environment);
  if (!source_tree.empty()) folders.push_back(source_tree);
  return folders;
}

Expected<std::unique_ptr<Library>, std::string> load_from(
    const std::vector<std::filesystem::path>& folders, const std::string& fallback) {
  for (const auto& folder : folders) {
    const auto file = folder / kLibraryFile;
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return bind_library(file.string());
  }
  auto library = bind_library(fallback);
  if (!library) return Unexpected(std::string("The PDF renderer (PDFium) isn't installed."));
  return library;
}

}  // namespace pdfium_internal

using pdfium_internal::Library;
using pdfium_internal::pdfium_lock;
using pdfium_internal::Source;

PdfiumDocument::PdfiumDocument(const Library* library, void* handle, std::unique_ptr<Source> source)
    : library_(library), handle_(handle), source_(std::move(source)) {}

PdfiumDocument::PdfiumDocument(PdfiumDocument&& other) noexcept
    : library_(other.library_),
      handle_(std::exchange(other.handle_, nullptr)),
      source_(std::move(other.source_)) {}

PdfiumDocument& PdfiumDocument::operator=(PdfiumDocument&& other) noexcept {
  if (this != &other) {
    std::swap(library_, other.library_);
    std::swap(handle_, other.handle_);
    std::swap(source_, other.source_);
  }
  return *this;
}

PdfiumDocument::~PdfiumDocument() {
  if (!handle_) return;
  std::lock_guard lock(pdfium_lock());
  library_->fn.close_document(handle_);
}

uint32_t PdfiumDocument::page_count() const {
  std::lock_guard lock(pdfium_lock());
  return static_cast<uint32_t>(std::max(library_->fn.get_page_count(handle_), 0));
}

Expected<PdfiumPage, std::string> PdfiumDocument::page(uint32_t index) const {
  std::lock_guard lock(pdfium_lock());
  const int count = library_->fn.get_page_count(handle_);
  // Checked here, so that an index the library's int cannot hold never reaches it.
  if (count <= 0 || index >= static_cast<uint32_t>(count)) {
    return Unexpected(fmt::format("Page {} doesn't exist.", uint64_t{index} + 1));
  }
  void* page = library_->fn.load_page(handle_, static_cast<int>(index));
  if (!page) {
    return Unexpected(fmt::format("Page {} couldn't be read: {}", uint64_t{index} + 1,
                                  pdfium_internal::last_error_text(library_->fn)));
  }
  return PdfiumPage(library_, page);
}

uint64_t PdfiumDocument::bytes_read() const {
  std::lock_guard lock(pdfium_lock());
  return source_ ? source_->bytes_read : 0;
}

PdfiumPage::PdfiumPage(PdfiumPage&& other) noexcept
    : library_(other.library_), handle_(std::exchange(other.handle_, nullptr)) {}

PdfiumPage& PdfiumPage::operator=(PdfiumPage&& other) noexcept {
  if (this != &other) {
    std::swap(library_, other.library_);
    std::swap(handle_, other.handle_);
  }
  return *this;
}

PdfiumPage::~PdfiumPage() {
  if (!handle_) return;
  std::lock_guard lock(pdfium_lock());
  library_->fn.close_page(handle_);
}

double PdfiumPage::width() const {
  std::lock_guard lock(pdfium_lock());
  return library_->fn.get_page_width(handle_);
}

double PdfiumPage::height() const {
  std::lock_guard lock(pdfium_lock());
  return library_->fn.get_page_height(handle_);
}

Expected<void, std::string> PdfiumPage::draw(std::span<uint8_t> pixels, uint32_t width,
                                             uint32_t height) const {
  if (auto refusal = bitmap_refusal(width, height)) return Unexpected(std::move(*refusal));
  if (pixels.size() != size_t{width} * height * 4) {
    return Unexpected(fmt::format("{} bytes can't hold a picture of {} × {} pixels.", pixels.size(),
                                  width, height));
  }
  // White, laid here rather than by the library under the lock, which every other page's
  // drawing waits on; the library then draws over it and clears nothing.
  std::memset(pixels.data(), 0xFF, pixels.size());
  std::lock_guard lock(pdfium_lock());
  const auto& fn = library_->fn;
  void* bitmap =
      fn.bitmap_create_ex(static_cast<int>(width), static_cast<int>(height),
                          pdfium_internal::kBitmapBgra, pixels.data(), static_cast<int>(width) * 4);
  if (!bitmap) return Unexpected(std::string("there isn't enough memory to draw it."));
  // Red first, as our pictures are, so that nothing has to swap the bytes afterwards.
  fn.render_page_bitmap(bitmap, handle_, 0, 0, static_cast<int>(width), static_cast<int>(height), 0,
                        pdfium_internal::kRenderAnnotations | pdfium_internal::kRenderRgbOrder);
  fn.bitmap_destroy(bitmap);
  return {};
}

std::optional<std::u16string> PdfiumPage::text() const {
  std::lock_guard lock(pdfium_lock());
  const auto& fn = library_->fn;
  void* text_page = fn.text_load_page(handle_);
  if (!text_page) return std::nullopt;
  // The whole page, far past any real page box.
  constexpr double kFar = 100000;
  // Asking the library for the length of the text makes it gather the whole text once more, so
  // the buffer is sized from the page's characters instead: each gives at most two units, and a
  // line break (two more) may come before it.
  const int count = fn.text_count_chars(text_page);
  std::u16string text;
  if (count > 0) {
    std::vector<unsigned short> units(static_cast<size_t>(count) * 4 + 1);
    const int got = fn.text_get_bounded_text(text_page, -kFar, kFar, kFar, -kFar, units.data(),
                                             static_cast<int>(units.size()));
    const size_t n = std::min(units.size(), static_cast<size_t>(std::max(got, 0)));
    text.assign(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(n));
    while (!text.empty() && text.back() == u'\0')
      text.pop_back();
  }
  fn.text_close_page(text_page);
  return text;
}

std::optional<std::string> bitmap_refusal(uint32_t width, uint32_t height) {
  const uint64_t bytes = uint64_t{width} * height * 4;
  if (width == 0 || height == 0 || width > uint32_t{std::numeric_limits<int>::max() / 4} ||
      height > uint32_t{std::numeric_limits<int>::max()} ||
      bytes > pdfium_internal::kMaxBitmapBytes) {
    return fmt::format("a picture of {} × {} pixels would be too large.", width, height);
  }
  return std::nullopt;
}

Pdfium::Pdfium(std::unique_ptr<Library> library) : library_(std::move(library)) {}

// The library itself stays loaded (its handle is never closed): PDFium does not support being
// unloaded and initialised again within one process.
Pdfium::~Pdfium() = default;

Expected<InputFile, std::string> open_renderer_input(const std::filesystem::path& path) {
  auto file = InputFile::open(path);
  if (!file) return Unexpected(pdfium_internal::unreadable_text(file.error(), display_name(path)));
  return std::move(*file);
}

Expected<PdfiumDocument, std::string> Pdfium::open(const std::filesystem::path& path) const {
  // Opened before the lock is taken: nothing that can wait happens while it is held.
  auto file = open_renderer_input(path);
  if (!file) return Unexpected(std::move(file.error()));
  return open(std::move(*file), display_name(path));
}

Expected<PdfiumDocument, std::string> Pdfium::open(InputFile file, std::string_view name) const {
  std::unique_ptr<Source> source;
  try {
    source = std::make_unique<Source>(std::move(file));
  } catch (const std::bad_alloc&) {
    return Unexpected(fmt::format("There isn't enough memory to open {}.", name));
  }
  if constexpr (sizeof(unsigned long) < sizeof(uint64_t)) {
    if (source->file.size() > std::numeric_limits<unsigned long>::max()) {
      return Unexpected(fmt::format("{} is too large to open.", name));
    }
  }
  std::lock_guard lock(pdfium_lock());
  void* document = library_->fn.load_custom_document(&source->access, nullptr);
  if (!document) return Unexpected(pdfium_internal::open_error_text(library_->fn, name));
  return PdfiumDocument(library_.get(), document, std::move(source));
}

namespace {

struct FolderCell {
  std::once_flag once;
  std::optional<std::filesystem::path> folder;
};

FolderCell& folder_cell() {
  static FolderCell cell;
  return cell;
}

}  // namespace

void set_pdfium_folder(std::filesystem::path folder) {
  auto& cell = folder_cell();
  std::call_once(cell.once, [&] { cell.folder = std::move(folder); });
}

std::optional<std::filesystem::path> pdfium_folder() {
  auto& cell = folder_cell();
  // Closes the cell: a folder recorded after the first look would not be seen consistently.
  std::call_once(cell.once, [] {});
  return cell.folder;
}

PdfiumLoad load_pdfium() {
#ifdef TOVIK_PDFIUM_SOURCE_DIR
  const std::filesystem::path source_tree = TOVIK_PDFIUM_SOURCE_DIR;
#else
  const std::filesystem::path source_tree;
#endif
  auto library =
      pdfium_internal::load_from(pdfium_internal::candidate_folders(
                                     pdfium_folder(), std::getenv("TOVIK_PDFIUM_DIR"), source_tree),
                                 pdfium_internal::kLibraryFile);
  if (!library) return Unexpected(std::move(library.error()));
  return std::make_shared<const Pdfium>(std::move(*library));
}

const PdfiumLoad& init_pdfium_once() {
  static const PdfiumLoad load = load_pdfium();
  return load;
}

CoreError pdfium_unavailable(const PdfiumLoad& load) {
  return CoreError::pdf_unavailable(load ? std::string() : load.error());
}

}  // namespace tovik
