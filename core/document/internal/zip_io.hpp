// The Word container through minizip, over I/O of our own: archives are built in memory (a Word
// file is small, and its bytes are then written in one go as a new file) and read from an open
// descriptor with positioned reads, never loaded whole.
//
// A MemoryZip or ZipReader belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "core/base/result.hpp"

namespace tovik::document_internal {

// A new ZIP archive whose bytes collect in memory.
class MemoryZip {
 public:
  MemoryZip();
  MemoryZip(const MemoryZip&) = delete;
  MemoryZip& operator=(const MemoryZip&) = delete;
  ~MemoryZip();

  // Adds one deflated entry; on failure, the writer's description of what went wrong.
  Result<void> add(const std::string& name, std::string_view content);
  // Writes the central directory and gives the archive's bytes.
  Result<std::string> finish();

 private:
  zipFile zip_ = nullptr;
  std::string bytes_;
  uint64_t pos_ = 0;
};

// Entries of a ZIP archive read through a descriptor the caller keeps open.
class ZipReader {
 public:
  // Null when the bytes behind `fd` are not a ZIP archive minizip can read. The reader stays
  // where it was made, since minizip keeps a pointer to it.
  static std::unique_ptr<ZipReader> open(int fd);
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  // Opens the entry of exactly that name for reading; false when there is none or it cannot be
  // opened (encrypted, an unknown compression method, a damaged local header).
  bool open_entry(const char* name);
  // Appends up to `limit` decompressed bytes of the open entry to `out`. Gives false with
  // `error` set when reading or decompressing fails; stops at the limit or the entry's end.
  bool read_entry(std::string& out, size_t limit, int& error);

 private:
  explicit ZipReader(int fd) : fd_(fd) {}
  int fd_;
  uint64_t pos_ = 0;
  unzFile unz_ = nullptr;
};

// Whether XML 1.0 allows the character in a Word part at all.
inline bool xml_allows(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

}  // namespace tovik::document_internal
