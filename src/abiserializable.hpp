// ABISerializable: a type with a binary form. Every value type offers
//   void to_bin(ByteStream&) const;                 appends its form, never fails
//   static Result<T, SerializeError> from_bin(ByteStream&);   reads one value
#pragma once

#include <concepts>

#include "bytestream.hpp"

namespace quor {

template <class T>
concept ABISerializable = requires(const T& value, ByteStream& stream) {
    { value.to_bin(stream) } -> std::same_as<void>;
    { T::from_bin(stream) } -> std::same_as<Result<T, SerializeError>>;
};

// A varuint32 count, then each element's form.
template <class T>
    requires requires(const T& v, ByteStream& s) { v.to_bin(s); }
void write_sequence(ByteStream& s, const std::vector<T>& items) {
    s.write_length(items.size());
    for (const T& item : items) item.to_bin(s);
}

template <ABISerializable T>
[[nodiscard]] Result<std::vector<T>, SerializeError> read_sequence(ByteStream& s) {
    auto count = s.read_var_u32();
    if (!count) return std::unexpected(SerializeError(count.error()));
    std::vector<T> items;
    // A corrupt count must not reserve more than the bytes could hold.
    items.reserve(std::min<std::size_t>(*count, s.leftover().size()));
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto item = T::from_bin(s);
        if (!item) return std::unexpected(std::move(item.error()));
        items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace quor
