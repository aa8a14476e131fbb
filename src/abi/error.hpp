// ABIError: every failure of reading an ABI document, compiling and
// validating it, encoding or decoding under it, and looking an ABI up in the
// registry.
#pragma once

#include <cstddef>
#include <string>

#include "../bytestream.hpp"
#include "../error.hpp"
#include "../json.hpp"

namespace quor {

namespace abi_error {
// A value could not be read from the stream while decoding.
struct DeserializeError {
    std::string what;
    SerializeError source;
    [[nodiscard]] std::string message() const;
};
struct VersionError {
    std::string version;
    [[nodiscard]] std::string message() const;
};
struct IntegrityError {
    std::string message_;
    [[nodiscard]] std::string message() const;
};
struct EncodeError {
    std::string message_;
    [[nodiscard]] std::string message() const;
};
struct DecodeError {
    std::string message_;
    [[nodiscard]] std::string message() const;
};
// The document is no JSON, or no ABI document.
struct JsonError {
    JsonParseError source;
    [[nodiscard]] std::string message() const { return "cannot deserialize ABIDefinition from JSON"; }
};
struct UnknownABIError {
    std::string name;
    [[nodiscard]] std::string message() const;
};
// A built-in leaf refused its JSON value; `source` is the value layer's error.
struct VariantConversionError {
    Json v;
    Source source;
    [[nodiscard]] std::string message() const;
};
struct IncompatibleVariantTypes {
    std::string typename_;
    Json value;
    [[nodiscard]] std::string message() const;
};
// A whole input was to hold one value, and bytes remain after it.
struct LeftOver {
    std::size_t count;
    std::string type;
    [[nodiscard]] std::string message() const;
};
}  // namespace abi_error

class ABIError final
    : public ErrorEnum<ABIError, abi_error::DeserializeError, abi_error::VersionError,
                       abi_error::IntegrityError, abi_error::EncodeError, abi_error::DecodeError,
                       abi_error::JsonError, abi_error::UnknownABIError,
                       abi_error::VariantConversionError, abi_error::IncompatibleVariantTypes,
                       abi_error::LeftOver> {
public:
    using ErrorEnum::ErrorEnum;
};

// Shorthands for the cases that carry only a message.
[[nodiscard]] inline ABIError integrity_error(std::string message) {
    return ABIError(abi_error::IntegrityError{std::move(message)});
}
[[nodiscard]] inline ABIError encode_error(std::string message) {
    return ABIError(abi_error::EncodeError{std::move(message)});
}
[[nodiscard]] inline ABIError decode_error(std::string message) {
    return ABIError(abi_error::DecodeError{std::move(message)});
}

}  // namespace quor
