/*
 * Implements the byte buffer's varuint32 encoding, its logged reads and UTF-8 checking, and builds
 * the SerializeError-returning readers on top of them. Writers append to the buffer, while readers
 * advance read_pos_ through it. Lengths and strings share one framing: a varuint32 byte count
 * followed by that many bytes. read_string adds UTF-8 validation on top of the read_sized_bytes
 * framing.
 */
#include "bytestream.hpp"

#include <format>

#include "abort.hpp"

namespace quor {

namespace {
constexpr std::string_view kTarget = "quor::bytestream";
}

std::string StreamEnded::message() const {
    return std::format("stream ended, tried to read {} byte(s) but only {} available", wanted,
                       available);
}

void ByteStream::write_var_u32(std::uint32_t v) {
    // Emits 7 bits at a time, low group first, with the high bit set on every byte but the last;
    // e.g. 300 (0x12c) becomes ac 02.
    while (v >= 0x80) {
        data_.push_back(static_cast<std::uint8_t>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    data_.push_back(static_cast<std::uint8_t>(v));
}

void ByteStream::insert_var_u32(std::size_t at, std::uint32_t v) {
    // A 32-bit value has at most five 7-bit groups, so five bytes always suffice.
    std::uint8_t bytes[5];
    std::size_t n = 0;
    while (v >= 0x80) {
        bytes[n++] = static_cast<std::uint8_t>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    bytes[n++] = static_cast<std::uint8_t>(v);
    // `at` must be at most data().size(); the bytes already written from `at` onward shift right
    // by n.
    data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(at), bytes, bytes + n);
}

void ByteStream::write_length(std::size_t n) {
    // Truncating to 32 bits would write a different length than the bytes that follow, so the
    // operation is stopped instead.
    if (n > 0xffffffffu)
        abort_operation(std::format(
            "cannot encode a length of {}: lengths and counts must be below 2^32", n));
    write_var_u32(static_cast<std::uint32_t>(n));
}

void ByteStream::trace_read(std::span<const std::uint8_t> bytes) const {
    // Only the wording differs: "1 byte" versus "N bytes".
    if (bytes.size() == 1)
        log::emit(log::Level::Trace, kTarget, std::format("read 1 byte - hex: {}", to_hex(bytes)));
    else
        log::emit(log::Level::Trace, kTarget,
                  std::format("read {} bytes - hex: {}", bytes.size(), to_hex(bytes)));
}

Result<std::uint8_t, StreamError> ByteStream::read_byte() {
    if (read_pos_ >= data_.size()) return std::unexpected(StreamError(StreamEnded{1, 0}));
    std::uint8_t b = data_[read_pos_++];
    // The level check comes first so the hex text is only built when tracing is on.
    if (log::enabled(log::Level::Trace)) trace_read({&b, 1});
    return b;
}

Result<std::span<const std::uint8_t>, StreamError> ByteStream::read_bytes(std::size_t n) {
    // This relies on read_pos_ being at most data_.size(), which it is after any successful read.
    std::size_t available = data_.size() - read_pos_;
    if (available < n) return std::unexpected(StreamError(StreamEnded{n, available}));
    std::span<const std::uint8_t> view(data_.data() + read_pos_, n);
    read_pos_ += n;
    if (log::enabled(log::Level::Trace)) trace_read(view);
    return view;
}

Result<std::uint32_t, StreamError> ByteStream::read_var_u32() {
    std::uint32_t value = 0;
    // Reads up to four bytes at shifts 0, 7, 14 and 21, stopping at the first byte without the
    // continuation bit; e.g. ac 02 gives 0x2c | 2 << 7 = 300.
    for (int shift = 0; shift < 28; shift += 7) {
        auto b = read_byte();
        if (!b) return std::unexpected(b.error());
        value |= static_cast<std::uint32_t>(*b & 0x7f) << shift;
        if ((*b & 0x80) == 0) return value;
    }
    auto b = read_byte();
    if (!b) return std::unexpected(b.error());
    // A fifth byte that still has its continuation bit would mean more than 35 bits.
    if (*b & 0x80) return std::unexpected(StreamError(InvalidVarInt{}));
    // Only the low four bits of the fifth byte fit; the others are ignored.
    return value | static_cast<std::uint32_t>(*b) << 28;
}

Result<void, TextError> validate_utf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0, n = bytes.size();
    while (i < n) {
        std::uint8_t b = bytes[i];
        // ASCII bytes stand alone.
        if (b < 0x80) { ++i; continue; }
        std::size_t len;
        std::uint32_t lo = 0x80, hi = 0xbf;
        // Lead bytes 0xc0 and 0xc1, 0xf5 and above, and bare continuation bytes all fall to the
        // error branch below.
        if (b >= 0xc2 && b <= 0xdf) len = 2;
        else if (b >= 0xe0 && b <= 0xef) {
            len = 3;
            // Narrowing the second byte's range rejects overlong three-byte forms (after 0xe0) and
            // UTF-16 surrogates (after 0xed).
            if (b == 0xe0) lo = 0xa0;
            if (b == 0xed) hi = 0x9f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            len = 4;
            // Rejects overlong four-byte forms (after 0xf0) and code points above U+10FFFF (after
            // 0xf4).
            if (b == 0xf0) lo = 0x90;
            if (b == 0xf4) hi = 0x8f;
        } else {
            return std::unexpected(TextError(
                std::format("invalid utf-8 sequence of 1 bytes from index {}", i)));
        }
        std::size_t good = 1;  // bytes of the sequence that are valid so far
        for (std::size_t k = 1; k < len; ++k) {
            // Running out of input is checked before each byte, so e2 82 at the end reports
            // "incomplete" from the lead byte's index.
            if (i + k >= n) {
                return std::unexpected(TextError(
                    std::format("incomplete utf-8 byte sequence from index {}", i)));
            }
            std::uint8_t c = bytes[i + k];
            std::uint32_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xbf;
            if (c < min || c > max)
                return std::unexpected(TextError(std::format(
                    "invalid utf-8 sequence of {} bytes from index {}", good, i)));
            ++good;
        }
        i += len;
    }
    return {};
}

Result<bool, SerializeError> read_bool(ByteStream& s) {
    auto b = s.read_byte();
    if (!b) return std::unexpected(SerializeError(b.error()));
    // Only 0 and 1 are accepted, so any other byte is rejected rather than read as true.
    if (*b > 1) return std::unexpected(SerializeError(serialize_error::InvalidBool{}));
    return *b == 1;
}

Result<std::int32_t, SerializeError> read_var_i32(ByteStream& s) {
    auto u = s.read_var_u32();
    if (!u) return std::unexpected(SerializeError(u.error()));
    // Zigzag maps 0, 1, 2, 3 to 0, -1, 1, -2.
    return zigzag_decode(*u);
}

void write_var_i32(ByteStream& s, std::int32_t v) { s.write_var_u32(zigzag_encode(v)); }

Result<Bytes, SerializeError> read_sized_bytes(ByteStream& s) {
    auto n = s.read_var_u32();
    if (!n) return std::unexpected(SerializeError(n.error()));
    auto bytes = s.read_bytes(*n);
    if (!bytes) return std::unexpected(SerializeError(bytes.error()));
    // The span points into the stream's buffer, so the bytes are copied into a Bytes that outlives
    // it.
    return Bytes(*bytes);
}

Result<std::string, SerializeError> read_string(ByteStream& s) {
    auto n = s.read_var_u32();
    if (!n) return std::unexpected(SerializeError(n.error()));
    auto bytes = s.read_bytes(*n);
    if (!bytes) return std::unexpected(SerializeError(bytes.error()));
    // The varuint32 is a byte count, not a character count, and the bytes are validated before any
    // string is built.
    if (auto ok = validate_utf8(*bytes); !ok)
        return std::unexpected(
            SerializeError(serialize_error::Utf8Error{make_source(std::move(ok.error()))}));
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace quor
