// tovik: the desktop program. See program_main.hpp.
#include "app/desktop/program_main.hpp"

int main(int argc, char** argv) {
  return tovik::program_main(argc, argv);
}
