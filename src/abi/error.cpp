/*
 * Builds the text of each ABIError case from its fields, while JsonError keeps its fixed text in
 * the header. Each message quotes the type, name or version involved, and the two variant cases
 * print their JSON value in compact form, so the text alone names what failed.
 */
#include "error.hpp"

#include <format>

namespace quor::abi_error {

std::string DeserializeError::message() const {
    return std::format("cannot deserialize {} from stream", what);
}

std::string VersionError::message() const {
    return std::format("unsupported ABI version: \"{}\"", version);
}

std::string IntegrityError::message() const { return "integrity error: " + message_; }

std::string EncodeError::message() const { return "encode error: " + message_; }

std::string DecodeError::message() const { return "decode error: " + message_; }

std::string UnknownABIError::message() const {
    return std::format("unknown ABI with name: '{}'", name);
}

std::string VariantConversionError::message() const {
    return "cannot convert variant to AntelopeValue: " + to_compact_json(v);
}

std::string IncompatibleVariantTypes::message() const {
    return std::format("cannot convert given variant {} to Antelope type \"{}\"",
                       to_compact_json(value), typename_);
}

// For example, a count of 3 and type "transfer" give "3 bytes left over after decoding transfer".
std::string LeftOver::message() const {
    return std::format("{} bytes left over after decoding {}", count, type);
}

}  // namespace quor::abi_error
