// JSON text: the fast reader against the library's reader, then encoding the
// text under a built-in ABI. The first byte picks the ABI, the next two a
// type it names, the rest is the JSON text. Properties:
//  - a value the fast reader gives is the library's value for the text;
//  - encoding the text straight gives the bytes and errors of reading the
//    value and encoding it;
//  - what encodes decodes again, and re-encodes to the same bytes.
#include "fuzz_support.hpp"
#include "json_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quor::fuzz::require;
    quor::fuzz::Input input(data, size);
    const auto& all = quor::fuzz::builtin_types();
    const quor::fuzz::BuiltinTypes& target = all[input.byte() % all.size()];
    std::size_t pick = input.byte();
    pick = pick << 8 | input.byte();
    const std::string& type = target.types[pick % target.types.size()];
    std::string_view text = input.rest_text();

    auto library = quor::detail::read_json_by_library(text);
    if (auto fast = quor::detail::read_json_fast(text)) {
        if (!library)
            require(false, "the fast reader read what the library refused",
                    quor::full_error_message(library.error()));
        require(*fast == *library, "the readers read different values",
                quor::to_compact_json(*fast) + "\n" + quor::to_compact_json(*library));
    }
    auto value = quor::parse_json(text);
    require(value.has_value() == library.has_value(), "parse_json and the library disagree");

    quor::ByteStream straight;
    auto encoded_straight = target.abi->encode_json_text(type, text, straight);
    if (!value) {
        require(!encoded_straight, "text that is no JSON was encoded");
        return 0;
    }
    quor::ByteStream general;
    auto encoded = target.abi->encode_variant_(type, *value, general);
    if (encoded.has_value() != encoded_straight.has_value())
        require(false, "the encoders disagree on success",
                encoded ? quor::full_error_message(encoded_straight.error())
                        : quor::full_error_message(encoded.error()));
    if (!encoded) {
        require(quor::full_error_message(encoded.error()) ==
                    quor::full_error_message(encoded_straight.error()),
                "the encoders fail differently",
                quor::full_error_message(encoded.error()) + "\n" +
                    quor::full_error_message(encoded_straight.error()));
        return 0;
    }
    require(std::ranges::equal(general.data(), straight.data()), "the encoders wrote different bytes");

    quor::ByteStream in = quor::ByteStream::from_bytes(general.data());
    quor::Result<quor::Json, quor::ABIError> decoded = std::unexpected(quor::decode_error(""));
    try {
        decoded = target.abi->decode_variant_(in, type);
    } catch (const quor::Abort& stop) {
        require(quor::fuzz::expected_stop(stop), "unexpected stop while decoding", stop.what());
        return 0;
    }
    require(decoded.has_value(), "encoded bytes do not decode",
            decoded ? "" : quor::full_error_message(decoded.error()));
    require(in.leftover().empty(), "encoded bytes decode with bytes left over");
    quor::ByteStream again;
    auto reencoded = target.abi->encode_variant_(type, *decoded, again);
    require(reencoded.has_value(), "a decoded value does not encode",
            quor::to_compact_json(*decoded) + "\n" +
                (reencoded ? "" : quor::full_error_message(reencoded.error())));
    require(std::ranges::equal(again.data(), general.data()), "a decoded value encodes to other bytes",
            quor::to_compact_json(*value) + "\n" + quor::to_compact_json(*decoded));
    return 0;
}
