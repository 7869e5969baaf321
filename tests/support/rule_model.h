// The rule written from its definition, one byte at a time: every run of
// [\r\n]+ becomes "\n". Shared by the tests and the fuzzer; needs no test
// framework.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

// in_run says whether the stream was already in a run of breaks (then a run
// at the start of input writes nothing); it is left as the state after input.
inline std::string model_squeeze_carried(std::string_view input, bool& in_run) {
    std::string out;
    for (const char c : input) {
        const bool is_break = c == '\r' || c == '\n';
        if (!is_break) {
            out += c;
        } else if (!in_run) {
            out += '\n';
        }
        in_run = is_break;
    }
    return out;
}

inline std::string model_squeeze(std::string_view input, bool last_was_break = false) {
    return model_squeeze_carried(input, last_was_break);
}

}  // namespace test_support
