// talvo-sim: the plugin inside the simulated host app, from a scenario.
#include <iostream>

#include "cli/command.h"

int main(int argc, char** argv) {
  return cli::runCommand(argc, argv, std::cout, std::cerr);
}
