// Output and exit for the bare-metal test image.
#pragma once

#include <cstdint>
#include <string_view>

namespace image {

// Sets the first serial port to 8 data bits; before any print.
void start_serial();

// Writes to the first serial port, which the emulator copies to a file.
void print(std::string_view text);
void print(std::uint64_t number);

// Flushes the serial port and asks the emulator to stop.
[[noreturn]] void end_emulation();

}  // namespace image
