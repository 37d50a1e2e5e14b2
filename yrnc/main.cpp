// yrnc, the writers' tool for yarnspin stories.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "yrnc/cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return yrnc::Run(args, std::cin, std::cout, std::cerr);
}
