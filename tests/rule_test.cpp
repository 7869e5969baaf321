// The rule's contract, checked on every kernel the CPU supports and on the
// public entry point, whole and in every split.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "squeeze.h"
#include "support/squeeze_harness.h"

namespace {

using lfsqueeze::detail::kernel;
using test_support::squeeze_in_pieces;
using test_support::squeeze_whole;

struct rule_case {
    std::string name;
    std::string input;
    std::string expected;
};

std::string numbered_lines(int count, std::string_view ending) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        s.append("line ").append(std::to_string(i)).append(ending);
    }
    return s;
}

// Bytes 0..255 in order: 10 and 13 are the only breaks, and 11 and 12
// between them end the first run.
std::string all_byte_values() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

// The shared table, and longer cases built here.
const std::vector<rule_case>& rule_cases() {
    // The table is built once, on the first call, and lives until the program ends, so the
    // returned reference and references to its elements stay valid across tests.
    static const std::vector<rule_case> cases = [] {
        std::vector<rule_case> all;
        for (const auto& c : test_support::rule_cases) {
            all.push_back({c.name, std::string(c.input), std::string(c.expected)});
        }
        // In long_run, 300 CRs, the three bytes LF CR LF and 200 LFs form one run of 503 break
        // bytes, which must shrink to a single LF.
        const std::vector<rule_case> built = {
            {"long_run", std::string("a").append(300, '\r').append("\n\r\n").append(200, '\n').append("b"), "a\nb"},
            {"long_text", std::string(333, 'x') + "\r\n" + std::string(129, 'y'),
             std::string(333, 'x') + "\n" + std::string(129, 'y')},
            {"crlf_text", numbered_lines(50, "\r\n"), numbered_lines(50, "\n")},
            {"every_byte_value", all_byte_values(),
             [] {
                 std::string s = all_byte_values();
                 // The LF at 10 already stands alone and stays. The bytes 11 and 12 are text, so
                 // the CR at 13 starts a second run and becomes an LF of its own; the length stays
                 // 256.
                 s[13] = '\n';
                 return s;
             }()},
        };
        all.insert(all.end(), built.begin(), built.end());
        return all;
    }();
    return cases;
}

struct kernel_under_test {
    std::string name;
    lfsqueeze::detail::kernel_fn squeeze;
};

// The public entry point joins the list as "dispatched", so each parameterised test below runs on
// it exactly as on a single kernel.
std::vector<kernel_under_test> kernels_under_test() {
    std::vector<kernel_under_test> result;
    for (const kernel& k : test_support::supported_kernels()) result.push_back({std::string(k.name), k.squeeze});
    result.push_back({"dispatched", lfsqueeze::squeeze});
    return result;
}

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages;
// without it the parameter would appear as raw bytes.
void PrintTo(const kernel_under_test& k, std::ostream* os) { *os << k.name; }

class Rule : public testing::TestWithParam<kernel_under_test> {};

TEST_P(Rule, CaseTableWhole) {
    for (const rule_case& c : rule_cases()) {
        EXPECT_EQ(squeeze_whole(GetParam().squeeze, c.input), c.expected) << c.name;
    }
}

TEST_P(Rule, CaseTableInEveryTwoPieceSplit) {
    for (const rule_case& c : rule_cases()) {
        // The cut runs from 0 to the full size inclusive, so an empty first piece and a first
        // piece holding the whole input are covered too. Where the cut falls inside a run, only
        // last_was_break tells the second call that the LF is already written.
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            bool last_was_break = false;
            const std::size_t sizes[] = {cut};
            EXPECT_EQ(squeeze_in_pieces(GetParam().squeeze, c.input, sizes, last_was_break), c.expected)
                << c.name << " cut at " << cut;
        }
    }
}

TEST_P(Rule, CaseTableOneByteAtATime) {
    for (const rule_case& c : rule_cases()) {
        bool last_was_break = false;
        // The parentheses matter: braces would make a list of two elements, the size and 1,
        // instead of one 1 per input byte.
        const std::vector<std::size_t> sizes(c.input.size(), 1);
        EXPECT_EQ(squeeze_in_pieces(GetParam().squeeze, c.input, sizes, last_was_break), c.expected) << c.name;
    }
}

// Non-empty input sets the flag from its last byte alone, whatever it was before; empty input must
// leave it as it came, which the first two cases check with both values.
TEST_P(Rule, FlagReportsWhetherTheLastByteWasABreak) {
    const struct {
        std::string input;
        bool before;
        bool after;
    } cases[] = {
        {"", false, false}, {"", true, true},         {"a", true, false},      {"a\r", false, true},
        {"\n", true, true}, {"a\r\nb", false, false}, {"\r\n\r", false, true},
    };
    for (const auto& c : cases) {
        bool carried = c.before;
        squeeze_in_pieces(GetParam().squeeze, c.input, {}, carried);
        EXPECT_EQ(carried, c.after) << "input of " << c.input.size() << " bytes, flag before " << c.before;
    }
}

// Only a run at the very start is swallowed: "b\r\n" still gives "b\n", since the b ends the
// carried run and the break after it is new.
TEST_P(Rule, RunCarriedInFromTheLastCallWritesNothing) {
    // The stream already ended in a break, so a leading run adds no LF.
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {{"\r\nb", "b"}, {"\n", ""}, {"\r", ""}, {"b\r\n", "b\n"}, {std::string(100, '\r') + "x", "x"}};
    for (const auto& c : cases) {
        // The flag is set afresh for each case because the call overwrites it.
        bool flag = true;
        EXPECT_EQ(squeeze_in_pieces(GetParam().squeeze, c.input, {}, flag), c.expected);
    }
}

// The lambda turns each kernel's name into the test's suffix, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kernels, Rule, testing::ValuesIn(kernels_under_test()),
                         [](const testing::TestParamInfo<kernel_under_test>& info) { return info.param.name; });

}  // namespace
