// What the test image has in place of an OS and a libc: output on the first
// serial port, the end of the emulation, and the few libc routines that the
// compiled code calls.
#include "runtime.h"

#include <cstddef>
#include <cstdint>

namespace {

void out_byte(std::uint16_t port, std::uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

std::uint8_t in_byte(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

constexpr std::uint16_t serial = 0x3F8;
constexpr std::uint8_t holding_register_empty = 1 << 5;
constexpr std::uint8_t transmitter_empty = 1 << 6;

}  // namespace

namespace image {

void start_serial() {
    out_byte(serial + 3, 0x80);  // divisor latch: 115200 baud
    out_byte(serial + 0, 1);
    out_byte(serial + 1, 0);
    out_byte(serial + 3, 0x03);  // 8 data bits, no parity, 1 stop bit
    out_byte(serial + 2, 0xC7);  // FIFOs on and cleared
}

void print(std::string_view text) {
    for (const char c : text) {
        while ((in_byte(serial + 5) & holding_register_empty) == 0) {
        }
        out_byte(serial, static_cast<std::uint8_t>(c));
    }
}

void print(std::uint64_t number) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (n > 0) print(std::string_view(&digits[--n], 1));
}

[[noreturn]] void end_emulation() {
    while ((in_byte(serial + 5) & transmitter_empty) == 0) {
    }
    for (const char c : std::string_view("Shutdown")) out_byte(0x8900, static_cast<std::uint8_t>(c));
    for (;;) asm volatile("cli; hlt");
}

}  // namespace image

extern "C" {

void* memcpy(void* dest, const void* src, std::size_t n) {
    auto* d = static_cast<unsigned char*>(dest);
    const auto* s = static_cast<const unsigned char*>(src);
    while (n-- > 0) *d++ = *s++;
    return dest;
}

void* memmove(void* dest, const void* src, std::size_t n) {
    auto* d = static_cast<unsigned char*>(dest);
    const auto* s = static_cast<const unsigned char*>(src);
    if (d < s) {
        while (n-- > 0) *d++ = *s++;
    } else {
        while (n-- > 0) d[n] = s[n];
    }
    return dest;
}

void* memset(void* dest, int value, std::size_t n) {
    auto* d = static_cast<unsigned char*>(dest);
    while (n-- > 0) *d++ = static_cast<unsigned char>(value);
    return dest;
}

int memcmp(const void* a, const void* b, std::size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (; n > 0; --n, ++x, ++y) {
        if (*x != *y) return *x < *y ? -1 : 1;
    }
    return 0;
}

const void* memchr(const void* s, int c, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(s);
    for (; n > 0; --n, ++p) {
        if (*p == static_cast<unsigned char>(c)) return p;
    }
    return nullptr;
}

std::size_t strlen(const char* s) {
    std::size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

[[noreturn]] void __stack_chk_fail() {
    image::print("stack smashing detected\nFAIL\n");
    image::end_emulation();
}

}  // extern "C"

// What the library headers call where a hosted build would throw. Since GCC
// 14 a freestanding build's headers define that themselves, as a call of
// std::terminate.
#if _GLIBCXX_HOSTED
namespace std {
[[noreturn]] void __throw_out_of_range_fmt(const char* message, ...) {
    image::print("out of range: "), image::print(message), image::print("\nFAIL\n");
    image::end_emulation();
}
}  // namespace std
#else
#include <exception>
namespace std {
[[noreturn]] void terminate() noexcept {
    image::print("out of range\nFAIL\n");
    image::end_emulation();
}
}  // namespace std
#endif
