/*
 * Checks error chains built on ErrorEnum. full_error_message walks each error's source and joins
 * the messages outermost first with ": ", while message() gives only the error's own level. Leaf
 * has no source, Inner holds a Source and Outer holds an InnerError, so one OuterError runs three
 * levels down to a TextError.
 */
#include <gtest/gtest.h>

#include "error.hpp"

namespace quor {
namespace {

struct Leaf {
    std::string message() const { return "leaf"; }
};
struct Inner {
    Source source;
    std::string message() const { return "inner"; }
};
class InnerError final : public ErrorEnum<InnerError, Leaf, Inner> {
public:
    using ErrorEnum::ErrorEnum;
};
struct Outer {
    InnerError source;
    std::string message() const { return "outer"; }
};
class OuterError final : public ErrorEnum<OuterError, Outer> {
public:
    using ErrorEnum::ErrorEnum;
};

TEST(FullErrorMessage, JoinsTheChainOutermostFirst) {
    OuterError three(Outer{InnerError(Inner{make_source(TextError("root cause"))})});
    EXPECT_EQ(full_error_message(three), "outer: inner: root cause");
    EXPECT_EQ(three.message(), "outer");
}

TEST(FullErrorMessage, AnErrorWithoutSourceIsItsMessageAlone) {
    InnerError leaf(Leaf{});
    // A Leaf alternative has no source, so the chain stops at once and is.get() answer for the
    // held alternative only.
    EXPECT_EQ(leaf.source(), nullptr);
    EXPECT_EQ(full_error_message(leaf), "leaf");
    EXPECT_TRUE(leaf.is<Leaf>());
    EXPECT_EQ(leaf.get<Inner>(), nullptr);
}

}  // namespace
}  // namespace quor
