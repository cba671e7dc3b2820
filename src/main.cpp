#include <cstdio>

int main() {
  std::puts("orvane");
  return 0;
}
