// Every text parser of the built-in types (names, symbols, assets, extended
// assets, the three time types, keys, signatures, checksums, integers of
// every width, floats, bytes): the first byte picks the type, the rest is the
// text. A parsed value prints to a form that parses back to the same value
// (compared by its binary form, so that a NaN equals itself).
#include <algorithm>

#include "fuzz_support.hpp"
#include "types/antelopevalue.hpp"

namespace {

std::vector<std::uint8_t> bytes_of(const quor::AntelopeValue& value) {
    quor::ByteStream out;
    value.to_bin(out);
    return {out.data().begin(), out.data().end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quor::fuzz::require;
    quor::fuzz::Input input(data, size);
    auto type = static_cast<quor::AntelopeType>(input.byte() % 32);
    std::string_view text = input.rest_text();
    try {
        auto value = quor::AntelopeValue::from_str(type, text);
        if (!value) {
            (void)quor::full_error_message(value.error());
            return 0;
        }
        const auto bytes = bytes_of(*value);
        quor::Json printed = value->to_variant();
        if (printed.is_null()) return 0;  // a float that JSON has no number for
        auto from_json = quor::AntelopeValue::from_variant(type, printed);
        require(from_json.has_value(), "the printed JSON form does not parse",
                quor::to_compact_json(printed) + "\n" +
                    (from_json ? "" : quor::full_error_message(from_json.error())));
        // A time point prints milliseconds only, as the chain does: its
        // microseconds are not kept, but the printed form is.
        const bool exact = type != quor::AntelopeType::TimePoint;
        if (exact ? bytes_of(*from_json) != bytes : !(from_json->to_variant() == printed))
            require(false, "the printed JSON form parses to another value", quor::to_compact_json(printed));
        if (printed.is_string()) {
            auto again = quor::AntelopeValue::from_str(type, printed.as_string());
            if (!again)
                require(false, "the printed text does not parse",
                        printed.as_string() + "\n" + quor::full_error_message(again.error()));
            if (exact ? bytes_of(*again) != bytes : !(again->to_variant() == printed))
                require(false, "the printed text parses to another value", printed.as_string());
        }
        // A string's text is taken as given, while reading its binary form
        // checks UTF-8; the texts of the Python layer are always UTF-8.
        if (type == quor::AntelopeType::String) return 0;
        quor::ByteStream in = quor::ByteStream::from_bytes(bytes);
        auto read = quor::AntelopeValue::from_bin(type, in);
        require(read.has_value() && in.leftover().empty(), "the binary form does not read back");
        require(bytes_of(*read) == bytes, "the binary form reads back to another value");
    } catch (const quor::Abort& stop) {
        require(quor::fuzz::expected_stop(stop), "unexpected stop", stop.what());
    }
    return 0;
}
