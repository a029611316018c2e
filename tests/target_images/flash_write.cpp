// A store into flash, which the core sees read-only.
#include "target_image.hpp"

extern "C" int main() {
  target::reg(0x08000010) = 0x12345678;
  return 0;
}
