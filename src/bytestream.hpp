// ByteStream: the buffer encoders append to and decoders read from, with the
// chain's scalar encodings (little-endian fixed widths, varuint32 lengths).
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes.hpp"
#include "error.hpp"
#include "log.hpp"

namespace quor {

static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

__extension__ typedef __int128 int128;
__extension__ typedef unsigned __int128 uint128;

// A failed read.
struct StreamEnded {
    std::size_t wanted;
    std::size_t available;
    [[nodiscard]] std::string message() const;
};
struct InvalidVarInt {
    [[nodiscard]] std::string message() const { return "varint too long to fit in u32"; }
};
class StreamError final : public ErrorEnum<StreamError, StreamEnded, InvalidVarInt> {
public:
    using ErrorEnum::ErrorEnum;
};

// A failed decoding. Sources from the type layers (symbols, assets, keys) are
// kept type-erased so that this layer does not depend on them.
namespace serialize_error {
struct StreamError {
    quor::StreamError source;
    [[nodiscard]] std::string message() const { return "stream error"; }
};
struct InvalidSymbol {
    Source source;
    [[nodiscard]] std::string message() const { return "invalid symbol"; }
};
struct InvalidAsset {
    Source source;
    [[nodiscard]] std::string message() const { return "invalid asset"; }
};
struct Utf8Error {
    Source source;
    [[nodiscard]] std::string message() const { return "cannot decode bytes as utf-8"; }
};
struct InvalidCryptoData {
    Source source;
    [[nodiscard]] std::string message() const { return "invalid crypto data"; }
};
struct InvalidBool {
    [[nodiscard]] std::string message() const { return "cannot parse bool from stream"; }
};
}  // namespace serialize_error

class SerializeError final
    : public ErrorEnum<SerializeError, serialize_error::StreamError, serialize_error::InvalidSymbol,
                       serialize_error::InvalidAsset, serialize_error::Utf8Error,
                       serialize_error::InvalidCryptoData, serialize_error::InvalidBool> {
public:
    using ErrorEnum::ErrorEnum;
    SerializeError(quor::StreamError e) : ErrorEnum(serialize_error::StreamError{std::move(e)}) {}
};

// Returns the UTF-8 validation error for `bytes`, if any (Rust-style text:
// "invalid utf-8 sequence of 1 bytes from index 0").
[[nodiscard]] Result<void, TextError> validate_utf8(std::span<const std::uint8_t> bytes);

// Scalars with a fixed little-endian form.
template <class T>
concept FixedScalar = (std::integral<T> && !std::same_as<T, bool>) || std::floating_point<T> ||
                      std::same_as<T, int128> || std::same_as<T, uint128>;

class ByteStream {
public:
    ByteStream() = default;
    explicit ByteStream(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
    [[nodiscard]] static ByteStream from_bytes(std::span<const std::uint8_t> bytes) {
        return ByteStream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

    // All bytes written or given, whatever has been read.
    [[nodiscard]] std::span<const std::uint8_t> data() const noexcept { return data_; }
    // The unread bytes.
    [[nodiscard]] std::span<const std::uint8_t> leftover() const noexcept {
        return std::span<const std::uint8_t>(data_).subspan(read_pos_);
    }
    [[nodiscard]] std::size_t read_pos() const noexcept { return read_pos_; }
    [[nodiscard]] std::vector<std::uint8_t> take_data() && noexcept { return std::move(data_); }
    void reserve(std::size_t n) { data_.reserve(n); }
    // Drops the bytes written after the first `size`; requires
    // size <= data().size().
    void truncate(std::size_t size) { data_.resize(size); }
    // Moves the read position back to `pos`, a position read earlier.
    void rewind_to(std::size_t pos) noexcept { read_pos_ = pos; }

    // Writing appends and never fails.
    void write_byte(std::uint8_t b) { data_.push_back(b); }
    void write_bytes(std::span<const std::uint8_t> bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
    }
    void write_var_u32(std::uint32_t v);
    // Inserts the varuint32 form of `v` before the written byte `at`, for a
    // count known only once the items after it are written.
    void insert_var_u32(std::size_t at, std::uint32_t v);
    template <FixedScalar T>
    void write(T v) {
        std::size_t at = data_.size();
        data_.resize(at + sizeof(T));
        std::memcpy(data_.data() + at, &v, sizeof(T));
    }
    void write_bool(bool v) { write_byte(v ? 1 : 0); }
    // Writes a length or count as a varuint32. A value of 2^32 or more has no
    // encoding: the operation stops (quor::Abort) instead of writing bytes
    // that would not read back.
    void write_length(std::size_t n);
    // A varuint32 byte length, then the bytes.
    void write_sized_bytes(std::span<const std::uint8_t> bytes) {
        write_length(bytes.size());
        write_bytes(bytes);
    }
    void write_string(std::string_view text) {
        write_sized_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }

    // Reading consumes from read_pos; a failed read leaves read_pos unchanged.
    [[nodiscard]] Result<std::uint8_t, StreamError> read_byte();
    // Returns a view of the next n bytes, valid until the stream is changed.
    [[nodiscard]] Result<std::span<const std::uint8_t>, StreamError> read_bytes(std::size_t n);
    [[nodiscard]] Result<std::uint32_t, StreamError> read_var_u32();
    template <FixedScalar T>
    [[nodiscard]] Result<T, StreamError> read() {
        auto bytes = read_bytes(sizeof(T));
        if (!bytes) return std::unexpected(bytes.error());
        T v;
        std::memcpy(&v, bytes->data(), sizeof(T));
        return v;
    }

private:
    void trace_read(std::span<const std::uint8_t> bytes) const;

    std::vector<std::uint8_t> data_;
    std::size_t read_pos_ = 0;
};

// Zigzag mapping of varint32.
[[nodiscard]] constexpr std::uint32_t zigzag_encode(std::int32_t n) noexcept {
    return (static_cast<std::uint32_t>(n) << 1) ^ static_cast<std::uint32_t>(n >> 31);
}
[[nodiscard]] constexpr std::int32_t zigzag_decode(std::uint32_t u) noexcept {
    return static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1u)));
}

// Decoding helpers that report SerializeError.
[[nodiscard]] Result<bool, SerializeError> read_bool(ByteStream& s);
[[nodiscard]] Result<std::int32_t, SerializeError> read_var_i32(ByteStream& s);
[[nodiscard]] Result<Bytes, SerializeError> read_sized_bytes(ByteStream& s);
[[nodiscard]] Result<std::string, SerializeError> read_string(ByteStream& s);
void write_var_i32(ByteStream& s, std::int32_t v);

template <FixedScalar T>
[[nodiscard]] Result<T, SerializeError> read_scalar(ByteStream& s) {
    auto v = s.read<T>();
    if (!v) return std::unexpected(SerializeError(v.error()));
    return *v;
}

}  // namespace quor
