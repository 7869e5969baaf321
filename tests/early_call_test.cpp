// The library called from another unit's static initialiser, before main and
// in whatever order the units' initialisers happen to run.
#include <gtest/gtest.h>

#include <string>

#include "squeeze.h"

namespace {

std::string squeezed_before_main() {
    std::string text = "early\r\n\r\ncall\r";
    bool last_was_break = false;
    text.resize(lfsqueeze::squeeze(reinterpret_cast<unsigned char*>(text.data()), text.size(), last_was_break));
    return text;
}

const std::string early_result = squeezed_before_main();

TEST(EarlyCall, SqueezeWorksFromAStaticInitializer) { EXPECT_EQ(early_result, "early\ncall\n"); }

}  // namespace
