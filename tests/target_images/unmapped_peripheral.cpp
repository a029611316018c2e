// A load from TIM8 (0x40013400), a peripheral the board model does not provide.
#include "target_image.hpp"

extern "C" int main() { return static_cast<int>(target::reg(0x40013400)); }
