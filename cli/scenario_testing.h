// Helpers the main command's tests share.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace cli {

// A file of cli/testdata, whole.
inline std::string readTestData(const std::string& name) {
  std::ifstream in(std::string(TALVO_CLI_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace cli
