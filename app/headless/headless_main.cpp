// tovik-headless: the commands over standard input and output, for end-to-end tests.
//
//   tovik-headless [--config-dir DIR] [--home DIR] [--pdfium-dir DIR]
//
// Reads JSON Lines; see headless_session.hpp.
#include <cstdio>
#include <iostream>
#include <string>

#include <stdlib.h>

#include "app/headless/headless_session.hpp"
#include "app/jobs/engine_work.hpp"
#include "core/pdfium/pdfium.hpp"

int main(int argc, char** argv) {
  std::filesystem::path config_dir = std::filesystem::current_path();
  // Flags come in pairs, so i steps by two and a flag in last place has no value: with "--home"
  // alone, argc is 2 and i + 1 equals it, which exits with 2.
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 == argc) {
      std::cerr << flag << " needs a value\n";
      return 2;
    }
    if (flag == "--config-dir") {
      config_dir = argv[i + 1];
    } else if (flag == "--home") {
      ::setenv("HOME", argv[i + 1], 1);
    } else if (flag == "--pdfium-dir") {
      tovik::set_pdfium_folder(argv[i + 1]);
    } else {
      std::cerr << "unknown flag " << flag << "\n";
      return 2;
    }
  }
  // Built after the flags are read, so HOME and the PDFium folder are set before settings load or
  // any engine starts.
  tovik::HeadlessSession session(config_dir / "settings.json",
                                 std::make_shared<tovik::EngineWork>(), [](std::string_view line) {
                                   std::fwrite(line.data(), 1, line.size(), stdout);
                                   std::fputc('\n', stdout);
                                   // A piped stdout is buffered in blocks; without the flush a
                                   // driver waiting for an answer before its next line would hang.
                                   std::fflush(stdout);
                                 });
  std::string line;
  // End of input stops the loop just as "quit" does.
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    if (!session.handle_line(line)) break;
  }
  return 0;
}
