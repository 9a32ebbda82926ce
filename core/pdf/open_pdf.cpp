#include "core/pdf/open_pdf.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"
#include "core/pdf/internal/object_streams.hpp"
#include "core/pdf/internal/page_tree.hpp"
#include "core/pdf/internal/qpdf_handles.hpp"

namespace tovik {

namespace {

// Far beyond any document a person opens.
constexpr uint64_t kLargestPdf = uint64_t{2} << 30;
// Files up to this size are read into memory first: qpdf parses from memory three times as fast
// as from a file, which it reads with a seek and a small read for every token. Larger ones are
// read by qpdf from the file as it needs them, so that the memory a document takes is its
// parsed objects, not its pictures.
constexpr uint64_t kLargestReadWhole = uint64_t{8} << 20;

CoreError cannot_open(const std::string& name, std::string_view reason) {
  return error_from_message(fmt::format("Couldn't open {}: {}", name, reason));
}

// How a document is read: the whole of it, page tree included, or only as far as the count; or
// the whole of it again from the same bytes in memory, which passed the bounds already.
enum class Depth { whole, count, again };

// The regular file at `path` opened for qpdf, or the sentence that refuses it.
Result<InputFile> open_source(const std::filesystem::path& path, const std::string& name) {
  auto file = InputFile::open(path);
  if (!file) {
    const std::error_code code = file.error().io_code();
    if (code == std::errc::no_such_device) {
      return fail(cannot_open(name, "it is a pipe, a socket or a device, not a file."));
    }
    // The system's own words, without the sentence that already names the file.
    return fail(cannot_open(name, code.message() + "."));
  }
  if (file->size() > kLargestPdf) {
    return fail(error_from_message(fmt::format("{} is too large to open.", name)));
  }
  return file;
}

}  // namespace

LoadedPdf::LoadedPdf(qpdf_data qpdf, std::shared_ptr<const std::string> bytes,
                     std::shared_ptr<const InputFile> file, std::string name)
    : qpdf_(qpdf), bytes_(std::move(bytes)), file_(std::move(file)), name_(std::move(name)) {}

LoadedPdf::LoadedPdf(LoadedPdf&& other) noexcept
    : qpdf_(std::exchange(other.qpdf_, nullptr)),
      bytes_(std::move(other.bytes_)),
      file_(std::move(other.file_)),
      name_(std::move(other.name_)),
      page_count_(other.page_count_) {}

LoadedPdf& LoadedPdf::operator=(LoadedPdf&& other) noexcept {
  if (this != &other) {
    if (qpdf_) qpdf_cleanup(&qpdf_);
    qpdf_ = std::exchange(other.qpdf_, nullptr);
    bytes_ = std::move(other.bytes_);
    file_ = std::move(other.file_);
    name_ = std::move(other.name_);
    page_count_ = other.page_count_;
  }
  return *this;
}

LoadedPdf::~LoadedPdf() {
  if (qpdf_) qpdf_cleanup(&qpdf_);
}

// Builds LoadedPdf values; the one place that may call its private constructor.
class PdfLoader {
 public:
  // The document in `bytes`, or with none the file open as `file`, which qpdf reads through a
  // descriptor of its own to the same file: the file was checked to be a regular one, and
  // reading it as it is needed keeps only the parsed objects in memory.
  static Result<LoadedPdf> load(std::shared_ptr<const std::string> bytes,
                                std::shared_ptr<const InputFile> file, const std::string& name,
                                Depth depth) {
    qpdf_data qpdf = qpdf_init();
    if (!qpdf) return fail(cannot_open(name, "not enough memory"));
    const char* data = bytes ? bytes->data() : nullptr;
    const auto size = static_cast<unsigned long long>(bytes ? bytes->size() : 0);
    LoadedPdf pdf(qpdf, std::move(bytes), file, name);
    qpdf_silence_errors(qpdf);
    qpdf_set_suppress_warnings(qpdf, QPDF_TRUE);

    const QPDF_ERROR_CODE read =
        file ? qpdf_read(qpdf, fmt::format("/proc/self/fd/{}", file->fd()).c_str(), nullptr)
             : qpdf_read_memory(qpdf, name.c_str(), data, size, nullptr);
    if (read & QPDF_ERRORS) {
      qpdf_error error = qpdf_get_error(qpdf);
      if (qpdf_get_error_code(qpdf, error) == qpdf_e_password) {
        return fail(error_from_message(fmt::format("{} is password-protected.", name)));
      }
      // As the renderer's road refuses it, so that a file is refused alike wherever it goes.
      return fail(pdf_internal::damaged_pdf(name));
    }
    // Before anything resolves an object, which may inflate the object stream holding it. Bytes
    // in memory never change, so what they passed once they pass again; a file may have.
    const bool checked_before = depth == Depth::again && !file;
    const pdf_internal::ReadAt read_at =
        file ? pdf_internal::read_descriptor(file->fd()) : [&](uint64_t offset, size_t count) {
          return offset < size
                     ? std::string(data + offset, std::min<uint64_t>(count, size - offset))
                     : std::string();
        };
    if (!checked_before) {
      if (auto checked =
              pdf_internal::check_object_streams(qpdf, file ? file->size() : size, read_at, name);
          !checked) {
        return fail(std::move(checked.error()));
      }
    }
    if (qpdf_is_encrypted(qpdf)) {
      // Opened with the empty password: what is left is a plain document, and writers must not
      // carry the old encryption over.
      qpdf_oh trailer = qpdf_get_trailer(qpdf);
      qpdf_oh_remove_key(qpdf, trailer, "/Encrypt");
      qpdf_oh_release(qpdf, trailer);
    }
    // A catalogue that cannot be found, or one without a page tree (which qpdf repairs into a
    // document of no pages, and a writer into a file that holds none), is a damaged file.
    if (!pdf_internal::has_page_tree(qpdf)) return fail(pdf_internal::damaged_pdf(name));
    // An error in the page tree is one that qpdf holds until it is asked.
    auto counted = [&](size_t pages) -> Result<LoadedPdf> {
      if (qpdf_has_error(qpdf)) {
        return fail(cannot_open(name, pdf_internal::take_error(qpdf, "the page tree is broken")));
      }
      pdf.page_count_ = pages;
      return std::move(pdf);
    };
    if (depth == Depth::count) {
      if (auto declared = pdf_internal::declared_page_count(qpdf, kMostPdfPages)) {
        return counted(*declared);
      }
    }
    // Walked by us first, within bounds, so that qpdf's recursive walk never meets a tree it
    // cannot hold.
    if (!checked_before) {
      auto walked = pdf_internal::walk_page_tree(qpdf, name, kMostPdfPages);
      if (!walked) return fail(std::move(walked.error()));
      if (depth == Depth::count) return counted(*walked);
    }
    const int pages = qpdf_get_num_pages(qpdf);
    if (pages < 0 || qpdf_has_error(qpdf)) {
      qpdf_error error = qpdf_get_error(qpdf);
      return fail(cannot_open(
          name, error ? qpdf_get_error_message_detail(qpdf, error) : "the page tree is broken"));
    }
    // qpdf's count repairs the tree as it goes, and a root it finds broken may be put aside for
    // something that is no tree at all, which a writer would then write.
    if (!pdf_internal::has_page_tree(qpdf)) return fail(pdf_internal::damaged_pdf(name));
    pdf.page_count_ = static_cast<size_t>(pages);
    // A root /Count the walk does not bear out is set right, so that a document written again
    // (marked up, stripped) is counted as it was opened.
    pdf_internal::Handle root(qpdf, qpdf_get_root(qpdf));
    pdf_internal::Handle top(qpdf, qpdf_oh_get_key(qpdf, root, "/Pages"));
    if (pdf_internal::declared_page_count(qpdf, kMostPdfPages) != pdf.page_count_ &&
        qpdf_oh_is_dictionary(qpdf, top)) {
      pdf_internal::Handle count(qpdf, qpdf_oh_new_integer(qpdf, pages));
      qpdf_oh_replace_key(qpdf, top, "/Count", count);
    }
    return pdf;
  }
};

namespace {

Result<LoadedPdf> open_file(const std::filesystem::path& path, Depth depth) {
  const std::string name = display_name(path);
  try {
    auto file = open_source(path, name);
    if (!file) return fail(std::move(file.error()));
    if (file->size() > kLargestReadWhole) {
      return PdfLoader::load(nullptr, std::make_shared<const InputFile>(std::move(*file)), name,
                             depth);
    }
    auto bytes = std::make_shared<std::string>(static_cast<size_t>(file->size()), '\0');
    size_t filled = 0;
    while (filled < bytes->size()) {
      auto got = file->read_some(bytes->data() + filled, bytes->size() - filled);
      if (!got) return fail(cannot_open(name, got.error().io_code().message() + "."));
      if (*got == 0) break;  // shrunk since it was opened: what there is
      filled += *got;
    }
    bytes->resize(filled);
    return PdfLoader::load(std::move(bytes), nullptr, name, depth);
  } catch (const std::bad_alloc&) {
    return fail(cannot_open(name, "not enough memory"));
  }
}

}  // namespace

Result<LoadedPdf> open_pdf(const std::filesystem::path& path) {
  return open_file(path, Depth::whole);
}

Result<LoadedPdf> open_pdf_bytes(std::string bytes, const std::string& name) {
  try {
    return PdfLoader::load(std::make_shared<const std::string>(std::move(bytes)), nullptr, name,
                           Depth::whole);
  } catch (const std::bad_alloc&) {
    return fail(cannot_open(name, "not enough memory"));
  }
}

Result<LoadedPdf> LoadedPdf::reload() const {
  try {
    return PdfLoader::load(bytes_, file_, name_, Depth::again);
  } catch (const std::bad_alloc&) {
    return fail(cannot_open(name_, "not enough memory"));
  }
}

Result<size_t> pdf_page_count(const std::filesystem::path& path) {
  auto pdf = open_file(path, Depth::count);
  if (!pdf) return fail(pdf.error());
  return pdf->page_count();
}

}  // namespace tovik
