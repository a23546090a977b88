#include <cstdio>

int main() {
  std::fputs("toposhift: not built yet\n", stderr);
  return 0;
}
