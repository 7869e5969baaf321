// Tests that need what a machine may lack (strace and ptrace, root or a
// user namespace, a loop device): where it is missing they skip, unless
// the build requires every test to run (LFSQUEEZE_ALL_REQUIRED, set by CI's
// LFSQUEEZE_REQUIRE_ALL), where they fail, naming what was missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace test_support {

// Why strace cannot be used on the filter here, or "" when it can.
inline std::string strace_unavailable_reason() {
    static const std::string reason = [] {
        if (LFSQUEEZE_EMULATED)
            return std::string("the binary runs under an emulator, whose own calls strace would see");
        if (std::system("command -v strace >/dev/null 2>&1") != 0) return std::string("strace is not installed");
        if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
            return std::string("strace cannot trace here (ptrace not permitted)");
        }
        return std::string();
    }();
    return reason;
}

// Whether this build requires every test to run. An emulated build never
// requires what only the machine's own binaries can do.
inline bool every_test_required() { return LFSQUEEZE_ALL_REQUIRED && !LFSQUEEZE_EMULATED; }

}  // namespace test_support

// Ends the test where `why` (a std::string) is not empty: a skip, or a
// failure where every test is required.
#define SKIP_IF_UNAVAILABLE(why)                                                                         \
    do {                                                                                                 \
        if (const std::string reason = (why); !reason.empty()) {                                         \
            if (test_support::every_test_required()) FAIL() << reason << ", and this build requires it"; \
            GTEST_SKIP() << reason;                                                                      \
        }                                                                                                \
    } while (0)

#define SKIP_WITHOUT_STRACE() SKIP_IF_UNAVAILABLE(test_support::strace_unavailable_reason())
