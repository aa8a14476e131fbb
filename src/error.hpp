// The error model of the core.
//
// Every fallible core operation returns std::expected<T, E> where E is one
// error enumeration: a class derived from ErrorEnum whose cases are small
// structs, each with its named fields and a message() that renders its fixed
// template. A case that wraps a lower-level error keeps it in a field named
// `source`; ErrorEnum exposes it through Error::source() so that
// full_error_message() can walk the whole chain.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quor {

// The interface every error offers: its own message and its optional cause.
class Error {
public:
    virtual ~Error() = default;
    // Returns the error's own message (its case's template, filled in).
    [[nodiscard]] virtual std::string message() const = 0;
    // Returns the error that caused this one, or nullptr.
    [[nodiscard]] virtual const Error* source() const { return nullptr; }
};

// A cause kept by an error case. Shared so that errors stay cheap to copy.
using Source = std::shared_ptr<const Error>;

template <class E>
[[nodiscard]] Source make_source(E&& error) {
    return std::make_shared<const std::remove_cvref_t<E>>(std::forward<E>(error));
}

// What a message shows instead of a private key's text.
inline constexpr std::string_view kPrivateKeyWithheld = "<private key withheld>";

// Returns `message` with every word (a maximal run of ASCII letters, digits
// and '_') that parses as a private key replaced by kPrivateKeyWithheld, so
// that no message quotes a secret that was given where something else was
// expected. Defined beside the key parser, in types/withheld.cpp.
[[nodiscard]] std::string withhold_private_keys(std::string message);

// Returns the message of `error` followed by the messages of its chain of
// sources, outermost first, joined with ": ".
[[nodiscard]] std::string full_error_message(const Error& error);

// Base of every error enumeration. Derived classes name their cases:
//   struct InvalidName : ErrorEnum<InvalidName, TooLong, InvalidNormalization> {
//       using ErrorEnum::ErrorEnum; };
template <class Derived, class... Cases>
class ErrorEnum : public Error {
public:
    using Kind = std::variant<Cases...>;

    template <class C>
        requires(std::is_same_v<std::remove_cvref_t<C>, Cases> || ...)
    ErrorEnum(C&& c) : kind_(std::forward<C>(c)) {}

    [[nodiscard]] std::string message() const override {
        return withhold_private_keys(std::visit([](const auto& c) { return c.message(); }, kind_));
    }

    [[nodiscard]] const Error* source() const override {
        return std::visit(
            [](const auto& c) -> const Error* {
                if constexpr (requires { c.source.get(); })
                    return c.source.get();
                else if constexpr (requires { c.source.message(); })
                    return &c.source;
                else
                    return nullptr;
            },
            kind_);
    }

    // Returns true when the error is the case C.
    template <class C>
    [[nodiscard]] bool is() const noexcept { return std::holds_alternative<C>(kind_); }

    // Returns the case C, or nullptr when the error is another case.
    template <class C>
    [[nodiscard]] const C* get() const noexcept { return std::get_if<C>(&kind_); }

    [[nodiscard]] const Kind& kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// An error that is only a fixed text (the message of a library or parser error
// that has no structure of its own).
class TextError final : public Error {
public:
    explicit TextError(std::string text) : text_(std::move(text)) {}
    [[nodiscard]] std::string message() const override { return withhold_private_keys(text_); }

private:
    std::string text_;
};

template <class T, class E>
using Result = std::expected<T, E>;

}  // namespace quor
