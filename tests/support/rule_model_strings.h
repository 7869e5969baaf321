// The rule's model as std::string in, std::string out, for the tests and
// the fuzzer; the model itself is in rule_model.h.
#pragma once

#include <iterator>
#include <string>
#include <string_view>

#include "support/rule_model.h"

namespace test_support {

// in_run says whether the stream was already in a run of breaks (then a run
// at the start of input writes nothing); it is left as the state after input.
inline std::string model_squeeze_carried(std::string_view input, bool& in_run) {
    std::string out;
    model_squeeze_to(input, in_run, std::back_inserter(out));
    return out;
}

inline std::string model_squeeze(std::string_view input, bool last_was_break = false) {
    return model_squeeze_carried(input, last_was_break);
}

}  // namespace test_support
