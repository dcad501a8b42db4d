// The main command. Until the plugin and the simulated host exist, it reports what this build holds.
#include <cstdio>

int main() {
  std::printf("talvo: platform layer (object values, Foundation and dispatch stand-ins)\n");
  return 0;
}
