// Prints the name of the kernel that the dispatcher picks on this CPU, for
// the tests that run the build under emulated CPU models.
#include <cstdio>

#include "kernels/kernels.h"

int main() {
    const auto name = lfsqueeze::detail::best_kernel().name;
    std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
    return 0;
}
