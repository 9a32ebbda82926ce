// Fakes of the desktop services, for tests and the headless host: they record what they are
// asked and can be told to refuse with a given text. Safe for concurrent use.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/desktop_services.hpp"

namespace tovik::testing {

class FakeOpener final : public Opener {
 public:
  Result<void> reveal(const std::filesystem::path& path) override;
  Result<void> open_path(const std::filesystem::path& path) override;

  void refuse(std::string message);
  // Every call in order: "reveal PATH", "open PATH".
  std::vector<std::string> calls() const;

 private:
  Result<void> record(std::string call);

  mutable std::mutex mutex_;
  std::optional<std::string> refusal_;
  std::vector<std::string> calls_;
};

class FakeFileClipboard final : public FileClipboard {
 public:
  Result<void> write_files(const std::vector<std::filesystem::path>& files) override;

  void refuse(std::string message);
  // The last list written, if any.
  std::optional<std::vector<std::filesystem::path>> files() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> refusal_;
  std::optional<std::vector<std::filesystem::path>> files_;
};

}  // namespace tovik::testing
