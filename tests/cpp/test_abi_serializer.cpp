/*
 * Tests the ABI serializer in both directions along two paths: through a parsed Json value
 * (encode_variant_, decode_variant_) and straight between JSON text and bytes (encode_json_text,
 * decode_to_json_text). The helpers encode_hex and decode_text run both paths on each input,
 * require identical results and stream positions, and return the value path's result, so every
 * table case also checks that the paths agree. A small inline ABI supplies edge-case shapes.
 * Further tests cover nesting limits, log events, allocation counts, random texts, vector files,
 * generated round trips over the built-in ABIs and byte mutations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "abi/abi.hpp"
#include "abi/registry.hpp"
#include "alloc_counter.hpp"
#include "log.hpp"
#include "test_support.hpp"

namespace quor {
namespace {

using test::at;
using test::json_of;
using test::string_at;
using test::unhex;

// A small ABI with the shapes the edge cases need.
const char* kTestAbi = R"({
  "version": "eosio::abi/1.2",
  "types": [{"new_type_name": "alias_s", "type": "ext"}, {"new_type_name": "num", "type": "uint8"}],
  "structs": [
    {"name": "ext", "base": "", "fields": [{"name": "a", "type": "uint8"}, {"name": "b", "type": "uint8$"}]},
    {"name": "ext3", "base": "", "fields": [{"name": "a", "type": "uint8"}, {"name": "b", "type": "uint8$"}, {"name": "c", "type": "uint8"}]},
    {"name": "opt", "base": "", "fields": [{"name": "a", "type": "uint8"}, {"name": "o", "type": "uint8?"}]},
    {"name": "base", "base": "", "fields": [{"name": "a", "type": "uint8"}, {"name": "z", "type": "uint8"}]},
    {"name": "derived", "base": "base", "fields": [{"name": "d", "type": "uint16"}, {"name": "a", "type": "uint8"}]},
    {"name": "outer", "base": "", "fields": [{"name": "inner", "type": "ext"}, {"name": "x", "type": "uint8$"}]},
    {"name": "self", "base": "", "fields": [{"name": "me", "type": "self"}]},
    {"name": "dup", "base": "", "fields": [{"name": "a", "type": "uint8"}, {"name": "b", "type": "uint8"}, {"name": "a", "type": "uint16"}]},
    {"name": "selfopt", "base": "", "fields": [{"name": "next", "type": "selfopt?"}]}
  ],
  "variants": [{"name": "v", "types": ["uint8", "string", "uint8"]}]
})";

// The static local is built on the first call and then shared by every test.
const ABI& test_abi() {
    static const ABI abi = ABI::from_str(kTestAbi).value();
    return abi;
}

// Renders either outcome as one string, so a single EXPECT_EQ compares it: lowercase hex of the
// output bytes on success, otherwise "error: " followed by the full message chain.
std::string result_text(const Result<void, ABIError>& r, const ByteStream& out) {
    return r ? to_hex(out.data()) : "error: " + full_error_message(r.error());
}

// Encodes `text` both ways, as a parsed value and straight from the text,
// which must agree; returns the hex or the error.
std::string encode_hex(const ABI& abi, std::string_view type, std::string_view text) {
    ByteStream out;
    const std::string via_value = result_text(abi.encode_variant_(type, json_of(text), out), out);
    // Bytes already in the stream stay in front.
    ByteStream direct(std::vector<std::uint8_t>{0xaa});
    auto r = abi.encode_json_text(type, text, direct);
    // On success the direct stream must hold aa followed by the value-path bytes. On failure the
    // message chains must match exactly, so both paths must also fail the same way.
    EXPECT_EQ(result_text(r, direct), r ? "aa" + via_value : via_value) << type << " " << text;
    return via_value;
}

// The Json overload writes the value as indented text, so the text path also sees newlines and
// spacing before both paths run.
std::string encode_hex(const ABI& abi, std::string_view type, JsonView value) {
    return encode_hex(abi, type, to_indented_json(value));
}

// Decodes `hex` both ways, to a value then written and straight to text,
// which must agree (also on where reading stopped); returns the text or the
// error.
std::string decode_text(const ABI& abi, std::string_view type, std::string_view hex) {
    ByteStream in(unhex(hex));
    auto r = abi.decode_variant_(in, type);
    const std::string via_value =
        r ? to_compact_json(*r) : "error: " + full_error_message(r.error());
    ByteStream direct(unhex(hex));
    auto text = abi.decode_to_json_text(direct, type);
    EXPECT_EQ(text ? *text : "error: " + full_error_message(text.error()), via_value)
        << type << " " << hex;
    // Both paths must stop at the same byte, on success or failure, so neither reads past the
    // value nor stops short of it.
    EXPECT_EQ(direct.read_pos(), in.read_pos()) << type << " " << hex;
    return via_value;
}

// One table row. In ABIDecode the roles swap: expected holds the input hex and json the expected
// text or error.
struct Case {
    std::string_view type;
    const char* json;
    std::string_view expected;  // hex, or "error: ..."
};

// Arrays are a varuint32 count followed by the elements, and integers are little-endian, so [1, 2,
// 258] as uint16[] is 03 then 0100 0200 0201. An optional is a 00 or 01 byte followed by the
// value, and a variant is a varuint32 index followed by the value. Sized arrays such as
// uint8[2][3] carry no count: three pairs make six bytes. Structs write base fields first, so
// derived with d 513, a 1, z 9 gives 01 09 (base a and z), 0102 (d), then 01 for derived's own a.
TEST(ABIEncode, Cases) {
    // Member order does not matter and unknown members are ignored. A repeated key keeps its last
    // value, as in {"a": 1, "b": 2, "a": 3}, which gives 0302. An extension field ($) may be left
    // out only if no later field is present. An array input fills fields by position, ignores
    // extra elements and is refused for a derived struct. The variant v lists uint8 twice, and
    // ["uint8", 7] takes index 0. The uint16 field that dup repeats under the name a takes the
    // same input a again, as 0100.
    const Case cases[] = {
        {"uint16[]", "[1, 2, 258]", "03010002000201"},
        {"uint8?", "null", "00"},
        {"uint8?", "5", "0105"},
        {"uint8[]", "5", "error: cannot convert given variant 5 to Antelope type \"uint8[]\""},
        {"uint8[]", "[1, -1]", "error: cannot convert variant to AntelopeValue: -1: invalid conversion: cannot convert given variant -1 to type \"u8\""},
        {"num", "300", "error: cannot convert variant to AntelopeValue: 300: invalid conversion: integer out of range: cannot fit 300 in a `u8`: out of range integral type conversion attempted"},
        {"string", "5", "error: cannot convert variant to AntelopeValue: 5: cannot convert given variant 5 to Antelope type \"string\""},
        {"v", R"(["string", "a"])", "010161"},
        {"v", R"(["uint8", 7])", "0007"},
        {"v", R"(["uint16", 1])", "error: encode error: specified type `uint16` is not valid within the variant 'v'"},
        {"v", R"(["uint8"])", "error: encode error: expected input to be an array of 2 elements while processing variant: [\"uint8\"]"},
        {"v", R"({"a": 1})", "error: encode error: expected input to be an array of 2 elements while processing variant: {\"a\":1}"},
        {"v", "[1, 2]", "error: encode error: expected variant typename to be a string: 1"},
        {"ext", R"({"a": 1})", "01"},
        {"ext", R"({"a": 1, "b": 2})", "0102"},
        {"ext", R"({"b": 2})", "error: encode error: missing field 'a' in input object while processing struct 'ext'"},
        {"ext", R"({"a": 1, "extra": [1]})", "01"},
        {"ext", R"({"b": 2, "a": 1})", "0102"},
        {"ext3", R"({"a": 1})", "error: encode error: Encountered field 'c' without binary extension designation while processing struct 'ext3'"},
        {"ext3", R"({"a": 1, "c": 3})", "error: encode error: Unexpected field 'c' found in input object while processing struct 'ext3'"},
        {"ext3", R"({"a": 1, "b": 2, "c": 3})", "010203"},
        {"opt", R"({"a": 1})", "0100"},
        {"opt", R"({"a": 1, "o": 4})", "010104"},
        {"ext", "[1]", "01"},
        {"ext", "[]", "error: encode error: early end to input array specifying the fields of struct 'ext'; require input for field 'a'"},
        {"ext", "[1, 2, 3]", "0102"},
        {"ext", "5", "error: encode error: unexpected input while encoding struct 'ext': 5"},
        {"derived", "[1, 2]", "error: encode error: using input array to specify the fields of the derived struct 'derived'; input arrays are currently only allowed for structs without a base"},
        {"derived", R"({"d": 513, "a": 1, "z": 9})", "0109010201"},
        {"alias_s", R"({"a": 1})", "01"},
        {"outer", R"({"inner": {"a": 1}})", "01"},
        {"nope", "1", "error: encode error: unknown ABI type: `nope`"},
        {"nope[]", "[1]", "error: encode error: unknown ABI type: `nope`"},
        // Sized arrays: exactly N elements, no count.
        {"uint8[4]", "5", "error: cannot convert given variant 5 to Antelope type \"uint8[4]\""},
        {"ext[2]", "5", "error: cannot convert given variant 5 to Antelope type \"ext[2]\""},
        {"uint8[2]", "[1, 2]", "0102"},
        {"uint8[0]", "[]", ""},
        {"uint8[2]", "[1]", "error: encode error: sized array type uint8[2] takes exactly 2 elements, 1 given"},
        {"uint8[2]", "[1, 2, 3]", "error: encode error: sized array type uint8[2] takes exactly 2 elements, 3 given"},
        {"uint8[99999999999999999999999]", "[1]", "error: encode error: sized array type uint8[99999999999999999999999] takes exactly 99999999999999999999999 elements, 1 given"},
        {"uint8[2]", "[1, 300]", "error: cannot convert variant to AntelopeValue: 300: invalid conversion: integer out of range: cannot fit 300 in a `u8`: out of range integral type conversion attempted"},
        {"uint8[2][3]", "[[1, 2], [3, 4], [5, 6]]", "010203040506"},
        {"uint8[2][3]", "[[1, 2], [3, 4], [5]]", "error: encode error: sized array type uint8[2] takes exactly 2 elements, 1 given"},
        {"uint8[2][]", "[[1, 2], [3, 4]]", "0201020304"},
        {"uint8[][2]", "[[1], []]", "010100"},
        {"uint8[2]?", "null", "00"},
        {"uint8[2]?", "[1, 2]", "010102"},
        {"uint8?[2]", "[null, 7]", "000107"},
        {"ext[2]", R"([{"a": 1, "b": 2}, [3, 4]])", "01020304"},
        {"num[2]", "[1, 2]", "0102"},
        {"x[3]y", "[1, 2, 3]", "error: encode error: unknown ABI type: `x[3]y`"},
        {"int8??", "null", "error: encode error: invalid optional nesting for type int8??"},
        {"int8$?", "null", "error: encode error: invalid optional nesting for type int8$?"},
        {"int8?[]", "[]", "error: encode error: invalid array nesting for type int8?[]"},
        {"int8$[]", "[]", "error: encode error: invalid array nesting for type int8$[]"},
        {"int8$", "1", "error: encode error: invalid extension nesting for type int8$"},
        {"int8[]?", "[1]", "010101"},
        {"int8[][]", "[[1], []]", "02010100"},
        {"ext[]", R"([{"a": 1}, [2, 3]])", "02010203"},
        {"ext?", "null", "00"},
        {"num[]?", "[7]", "010107"},
        {"self", R"({"me": 1})", "error: encode error: unexpected input while encoding struct 'self': 1"},
        {"selfopt", R"({"next": {"next": null}})", "0100"},
        // Text that is read straight only in part, or not at all.
        {"ext", R"({"a": 1, "a": 2})", "02"},
        {"ext", R"({"a": 1, "b": 2, "a": 3})", "0302"},
        {"opt", R"({"o": 4, "a": 1})", "010104"},
        {"opt", R"( { "a" : 1 , "o" : null } )", "0100"},
        {"string", R"("a\u0041\n\"")", "0461410a22"},
        {"string", "\"caf\xc3\xa9\"", "05636166c3a9"},
        {"ext3", R"({"a": 1, "b": 2})", "error: encode error: missing field 'c' in input object while processing struct 'ext3'"},
        {"dup", R"({"a": 1, "b": 2})", "01020100"},
        {"uint8[]", R"([1, 2, 3])", "03010203"},
        {"uint8[]", R"([1, 2, "3"])", "03010203"},
        {"uint16", "1.0", "error: cannot convert variant to AntelopeValue: 1.0: invalid conversion: cannot convert given variant 1.0 to type \"u16\""},
    };
    // The case text is passed as a string_view, so the text path receives it exactly as written,
    // including spacing and repeated keys.
    for (const auto& c : cases)
        EXPECT_EQ(encode_hex(test_abi(), c.type, std::string_view(c.json)), c.expected)
            << c.type << " " << c.json;
}

// Decoding fails on an optional byte other than 00 or 01, on missing bytes, and on any count above
// 1000000. c0843d is the varuint32 for 1000000 (64 + 4·128 + 61·16384), which is allowed. c1843d,
// one more, is refused before any element is read. Sized arrays face the same limit even with a
// single input byte. Base fields print first, and extension fields print only while bytes remain.
TEST(ABIDecode, Cases) {
    const Case cases[] = {
        {"uint16[]", "[1,2,258]", "03010002000201"},
        {"uint8?", "null", "00"},
        {"uint8?", "5", "0105"},
        {"uint8?", "error: cannot deserialize optional discriminant from stream: cannot parse bool from stream", "02"},
        {"uint8?", "error: cannot deserialize optional discriminant from stream: stream error: stream ended, tried to read 1 byte(s) but only 0 available", ""},
        {"uint8?", "error: cannot deserialize optional value from stream: stream error: stream ended, tried to read 1 byte(s) but only 0 available", "01"},
        {"uint8", "error: cannot deserialize single `AntelopeValue` from stream: stream error: stream ended, tried to read 1 byte(s) but only 0 available", ""},
        {"uint8[]", "error: cannot deserialize item_count (as varuint32) from stream: stream error: stream ended, tried to read 1 byte(s) but only 0 available", ""},
        {"uint8[]", "error: cannot deserialize array item from stream: stream error: stream ended, tried to read 1 byte(s) but only 0 available", "c0843d01"},
        {"uint8[]", "error: integrity error: deserializing array with size over max allowed size: 1000001 > 1000000", "c1843d"},
        {"ext[]", "error: integrity error: deserializing array with size over max allowed size: 4294967295 > 1000000", "ffffffff0f"},
        {"v", "[\"string\",\"a\"]", "010161"},
        {"v", "error: decode error: deserialized invalid tag 3 for variant v", "03"},
        {"v", "error: integrity error: deserializing array with size over max allowed size: 1000001 > 1000000", "c1843d"},
        {"v", "error: cannot deserialize variant tag (as varuint32) from stream: stream error: varint too long to fit in u32", "ffffffffff"},
        {"ext", "{\"a\":1}", "01"},
        {"ext", "{\"a\":1,\"b\":2}", "0102"},
        {"ext", "error: decode error: stream ended unexpectedly; unable to unpack field 'a' of struct 'ext'", ""},
        {"ext3", "error: decode error: encountered field 'c' without binary extension designation while processing struct 'ext3'", "01"},
        {"ext3", "{\"a\":1,\"b\":2,\"c\":3}", "010203"},
        {"outer", "{\"inner\":{\"a\":1}}", "01"},
        {"outer", "{\"inner\":{\"a\":1,\"b\":2},\"x\":3}", "010203"},
        {"derived", "{\"a\":1,\"z\":9,\"d\":513}", "0109010201"},
        {"alias_s", "{\"a\":1}", "01"},
        {"nope", "error: decode error: do not know how to deserialize type: nope", "01"},
        {"ext[2]", "error: decode error: stream ended unexpectedly; unable to unpack field 'a' of struct 'ext'", "01"},
        {"uint8[4]", "error: cannot deserialize single `AntelopeValue` from stream: stream error: stream ended, tried to read 1 byte(s) but only 0 available", "05"},
        {"uint8[2]", "[1,2]", "0102"},
        {"uint8[0]", "[]", ""},
        {"uint8[2][3]", "[[1,2],[3,4],[5,6]]", "010203040506"},
        {"uint8[2][]", "[[1,2],[3,4]]", "0201020304"},
        {"uint8[2]?", "null", "00"},
        {"uint8[2]?", "[1,2]", "010102"},
        {"uint8?[2]", "[null,7]", "000107"},
        {"ext[2]", "[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4}]", "01020304"},
        {"uint8[1000001]", "error: integrity error: deserializing array with size over max allowed size: 1000001 > 1000000", "01"},
        {"uint8[99999999999999999999999]", "error: integrity error: deserializing array with size over max allowed size: 99999999999999999999999 > 1000000", "01"},
        {"x[3]y", "error: decode error: do not know how to deserialize type: x[3]y", "010203"},
        {"int8$", "error: decode error: do not know how to deserialize type: int8$", "01"},
        {"int8[][]", "[[1],[]]", "02010100"},
        {"num[]?", "[7]", "010107"},
        {"dup", "{\"a\":515,\"b\":2}", "01020302"},
        {"selfopt", "{\"next\":{\"next\":null}}", "0100"},
        {"selfopt", "{\"next\":{\"next\":{\"next\":null}}}", "010100"},
    };
    // The hex column is decoded and compared with the json column, the reverse of the encode
    // table.
    for (const auto& c : cases)
        EXPECT_EQ(decode_text(test_abi(), c.type, c.expected), c.json) << c.type << " " << c.expected;
}

TEST(ABIDecode, ReadsOnlyTheValueAndLeavesTheRest) {
    ByteStream in(unhex("0105ff"));
    auto v = test_abi().decode_variant_(in, "uint8?");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, Json(5));
    // From 0105ff the optional consumes 01 and 05, which leaves the ff at position 2 for the
    // caller.
    EXPECT_EQ(in.read_pos(), 2u);
}

TEST(ABIDecode, LargeCountReservesLittle) {
    // A count of a million elements followed by three bytes fails on the
    // fourth element, without a million-element reservation on the way.
    ByteStream in(unhex("c0843d010203"));
    auto v = test_abi().decode_variant_(in, "uint8[]");
    ASSERT_FALSE(v);
    // Only the outermost message is compared, not the nested stream error.
    EXPECT_EQ(v.error().message(), "cannot deserialize array item from stream");
}

// self holds itself with no optional in between, and decoding reads no byte before recursing, so
// one byte of input is enough to reach the 64-level limit.
TEST(ABINesting, SelfContainingStructFailsInsteadOfOverflowing) {
    ByteStream in(unhex("00"));
    auto decoded = test_abi().decode_variant_(in, "self");
    ASSERT_FALSE(decoded);
    EXPECT_EQ(full_error_message(decoded.error()),
              "decode error: nesting deeper than 64 levels while decoding type self");

    // A deep but finite input hits the same limit when encoding.
    Json deep = nullptr;
    // Builds 100 nested {"next": ...} objects ending in null, deeper than the limit, which stops
    // encoding.
    for (int i = 0; i < 100; ++i) {
        Json next = Json::object();
        next.add_member("next", std::move(deep));
        deep = std::move(next);
    }
    ByteStream out;
    auto encoded = test_abi().encode_variant_("selfopt", deep, out);
    ASSERT_FALSE(encoded);
    EXPECT_EQ(full_error_message(encoded.error()),
              "encode error: nesting deeper than 64 levels while encoding type selfopt");

    // Each 01 byte marks the optional next as present, so 200 of them would nest 200 deep.
    ByteStream many(std::vector<std::uint8_t>(200, 1));
    auto chain = test_abi().decode_variant_(many, "selfopt");
    ASSERT_FALSE(chain);
    EXPECT_EQ(full_error_message(chain.error()),
              "decode error: nesting deeper than 64 levels while decoding type selfopt");
}

// encode_struct takes a struct record instead of a type name. For derived, the base fields a and z
// are written first, then d as the little-endian uint16 0300, then derived's own a, which gives
// 0102030001. On decoding, the two a fields print as one member.
TEST(ABIEncode, StructByRecord) {
    const ABI& abi = test_abi();
    ByteStream out;
    ASSERT_TRUE(abi.encode_struct(out, abi.structs().at("derived"), json_of(R"({"a":1,"z":2,"d":3})")));
    EXPECT_EQ(to_hex(out.data()), "0102030001");
    ByteStream in(std::vector<std::uint8_t>(out.data().begin(), out.data().end()));
    auto back = abi.decode_struct(in, abi.structs().at("derived"));
    ASSERT_TRUE(back);
    EXPECT_EQ(to_compact_json(*back), R"({"a":1,"z":2,"d":3})");

    // A record that is not part of the ABI is encoded by its own fields.
    abi::Struct loose{"loose", "base", {{"q", "uint8"}, {"r", "ext$"}}};
    ByteStream out2;
    // loose names base as its base, so base's a and z are encoded before q. The extension field r
    // has no input and is left out, which gives 010203.
    ASSERT_TRUE(abi.encode_struct(out2, loose, json_of(R"({"a":1,"z":2,"q":3})")));
    EXPECT_EQ(to_hex(out2.data()), "010203");
    ByteStream in2(std::vector<std::uint8_t>(out2.data().begin(), out2.data().end()));
    auto loose_back = abi.decode_struct(in2, loose);
    ASSERT_TRUE(loose_back);
    EXPECT_EQ(to_compact_json(*loose_back), R"({"a":1,"z":2,"q":3})");
}

// Collects the events of the serializer.
class Recorder final : public log::Subscriber {
public:
    // Keeps only events whose target is the serializer's, formatted as the level, the message and
    // name=value fields, so log output from elsewhere cannot change the expected lines. The mutex
    // serializes appends to lines.
    void event(log::Level level, std::string_view target, std::string_view message,
               std::span<const log::Field> fields) override {
        std::lock_guard lock(mutex);
        if (target != "quor::abi::serializer") return;
        std::string line = std::string(log::level_name(level)) + " " + std::string(message);
        for (const auto& f : fields) line += " " + std::string(f.name) + "=" + f.value;
        lines.push_back(line);
    }
    // Span entries are recorded as "span", the span name and its fields; exits are not recorded.
    void enter_span(log::Level, std::string_view target, std::string_view name,
                    std::span<const log::Field> fields) override {
        std::lock_guard lock(mutex);
        if (target != "quor::abi::serializer") return;
        std::string line = "span " + std::string(name);
        for (const auto& f : fields) line += " " + std::string(f.name) + "=" + f.value;
        lines.push_back(line);
    }
    void exit_span(log::Level, std::string_view, std::string_view) override {}
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST(ABILogging, EncodeAndDecodeEvents) {
    auto recorder = std::make_shared<Recorder>();
    // The recorder is installed only around one encode and one decode and removed before the
    // checks, so the listed events come from these two calls alone.
    log::set_subscriber(recorder, log::Level::Debug);
    ByteStream out;
    auto encoded = test_abi().encode_variant_("v", json_of(R"(["uint8", 1])"), out);
    ByteStream in(unhex("0102"));
    auto decoded = test_abi().decode_variant_(in, "derived");
    log::set_subscriber(nullptr);
    // The decode of derived fails: 0102 supplies base's a and z, but nothing is left for d.
    ASSERT_TRUE(encoded && !decoded);
    const std::vector<std::string> expected = {
        "span encode_variant_ typename=v object=[\"uint8\",1]",
        "debug  rtype=v ftype=v",
        "debug serializing type v with variant: [\"uint8\",1]",
        "span encode_variant_ typename=uint8 object=1",
        "debug  rtype=uint8 ftype=uint8",
        "debug reading struct with name \"derived\" and base \"base\"",
        "debug reading struct with name \"base\" and base \"\"",
        "debug reading 2 fields",
        "debug decoded field 'a' with type `uint8`: 1",
        "debug decoded field 'z' with type `uint8`: 2",
        "debug fully decoded `base` struct: {\"a\":1,\"z\":2}",
        "debug base {\"a\":1,\"z\":2}",
        "debug reading 2 fields",
    };
    EXPECT_EQ(recorder->lines, expected);

    // With a listener, text is parsed and encoded the usual way: the same
    // events as encoding the parsed value.
    auto events_of = [](auto encode) {
        auto r = std::make_shared<Recorder>();
        log::set_subscriber(r, log::Level::Debug);
        ByteStream out;
        EXPECT_TRUE(encode(out));
        log::set_subscriber(nullptr);
        return r->lines;
    };
    const char* text = R"({"a": 1, "o": 2})";
    auto via_value = events_of([&](ByteStream& o) {
        return test_abi().encode_variant_("opt", json_of(text), o).has_value();
    });
    auto via_text = events_of([&](ByteStream& o) {
        return test_abi().encode_json_text("opt", text, o).has_value();
    });
    // With a listener installed, the text path must emit exactly the value path's events, and
    // there must be at least four of them, so logging is not skipped on either path.
    EXPECT_EQ(via_text, via_value);
    EXPECT_GE(via_value.size(), 4u);
}

// Key leaves are decoded past the value layer when nothing listens to it:
// values and errors must be the same either way.
TEST(ABILogging, KeyLeavesDecodeTheSameWithAndWithoutListener) {
    auto abi = ABI::from_str(R"({"version":"eosio::abi/1.2","structs":[{"name":"k","base":"",
        "fields":[{"name":"key","type":"public_key"},{"name":"sig","type":"signature"}]}]})");
    ASSERT_TRUE(abi) << full_error_message(abi.error());
    // whole is 34 bytes for the key followed by 66 for the signature. The second input drops the
    // last byte, and 0502 begins with a key type that is refused.
    const std::string whole = "00" + std::string(66, '2') + "001f" + std::string(128, '7');
    for (const std::string& hex : {whole, whole.substr(0, whole.size() - 2), std::string("0502")}) {
        auto decode = [&] {
            ByteStream in(unhex(hex));
            auto r = abi->decode_variant_(in, "k");
            return r ? to_compact_json(*r) : full_error_message(r.error());
        };
        const std::string quiet = decode();
        // Installing any subscriber, even at Info level, makes the decode run with a listener
        // present, as the note above the test describes.
        log::set_subscriber(std::make_shared<Recorder>(), log::Level::Info);
        const std::string listened = decode();
        log::set_subscriber(nullptr);
        EXPECT_EQ(quiet, listened) << hex;
        // The whole encoding decodes; the cut one and the bad key type fail.
        EXPECT_EQ(quiet.starts_with(R"({"key":"PUB_K1_)"), hex == whole) << quiet;
    }
}

TEST(ABIEncode, TransferAllocatesOnlyTheOutputBuffer) {
    auto abi = get_abi("eosio.token").value();
    const Json transfer = json_of(
        R"({"from": "alice", "to": "bob", "quantity": "1.0000 EOS", "memo": "a memo of 20 letters"})");
    ByteStream out;
    // Counting starts after the Json value and the stream exist, so only allocations made while
    // encoding are counted.
    test::AllocationCounter counter;
    ASSERT_TRUE(abi->encode_variant_("transfer", transfer, out));
    // The one allocation is the output buffer's (53 bytes).
    EXPECT_EQ(counter.count(), 1u);
    // 53 bytes = 8 (from) + 8 (to) + 16 (the asset's amount and symbol) + 1 length byte + 20 memo
    // bytes.
    EXPECT_EQ(out.data().size(), 53u);
}

// Plain text is encoded and written as it is read, without a JSON value in
// between: the only allocations are the output's (and the memo read, 20
// letters, too long to be stored inline).
TEST(ABIText, TransferGoesStraightBetweenTextAndBytes) {
    auto abi = get_abi("eosio.token").value();
    const std::string text =
        R"({"from":"alice","to":"bob","quantity":"1.0000 EOS","memo":"a memo of 20 letters"})";
    ByteStream out;
    {
        test::AllocationCounter counter;
        ASSERT_TRUE(abi->encode_json_text("transfer", text, out));
        EXPECT_EQ(counter.count(), 1u);
    }
    ByteStream in(std::vector<std::uint8_t>(out.data().begin(), out.data().end()));
    {
        test::AllocationCounter counter;
        EXPECT_EQ(abi->decode_to_json_text(in, "transfer").value(), text);
        // The two allocations are the returned text and the memo read described above.
        EXPECT_EQ(counter.count(), 2u);
    }

    ByteStream bad;
    // Truncated text fails with the JSON parser's own message after the encode prefix.
    auto r = abi->encode_json_text("transfer", R"({"from": )", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(full_error_message(r.error()),
              "encode error: cannot read JSON text: parse error at line 1, column 10: syntax error "
              "while parsing value - unexpected end of input; expected '[', '{', or a literal");
}

// Random texts in the test ABI's shapes (members in any order, left out,
// repeated, nested, of the wrong kind) encode and decode the same both ways;
// encode_hex and decode_text check the agreement.
TEST(ABIText, RandomTextsAgreeWithTheValueWay) {
    // The fixed seed makes the 3000 texts the same on every run, so a failure can be reproduced.
    std::mt19937 rng(5);
    auto pick = [&](std::initializer_list<const char*> items) {
        return std::string(items.begin()[rng() % items.size()]);
    };
    std::function<std::string(int)> value = [&](int depth) -> std::string {
        // Below depth 3 there are seven branches, including arrays and objects; from depth 3 only
        // the scalar cases 0 to 4 remain, so nesting stays bounded.
        switch (rng() % (depth < 3 ? 7 : 5)) {
        case 0: return pick({"1", "2", "300", "-1", "1.5"});
        case 1: return pick({"null", "true"});
        case 2: return pick({"\"s\"", "\"a\\n\"", R"(["uint8", 7])", R"(["string", "x"])"});
        case 3:
        case 4: return "1";
        case 5: {
            std::string out = "[";
            for (unsigned i = 0, n = rng() % 3; i < n; ++i) out += (i ? ", " : "") + value(depth + 1);
            return out + "]";
        }
        default: {
            std::string out = "{";
            // Member names are drawn from the test ABI's field names with repeats allowed, so
            // missing, duplicate and misplaced members all occur.
            for (unsigned i = 0, n = rng() % 4; i < n; ++i)
                out += (i ? ", \"" : "\"") + pick({"a", "b", "c", "o", "inner", "x", "next", "me"}) +
                       "\": " + value(depth + 1);
            return out + "}";
        }
        }
    };
    const char* types[] = {"ext", "ext3", "opt", "outer", "dup", "selfopt", "self",
                           "uint8[]", "ext[]", "alias_s", "uint8?", "v"};
    for (int i = 0; i < 3000; ++i) {
        const std::string text = value(0);
        for (const char* type : types) {
            std::string hex = encode_hex(test_abi(), type, text);
            // Only texts that encoded are decoded again from their hex, which checks the two
            // decode paths as well.
            if (!hex.starts_with("error")) decode_text(test_abi(), type, hex);
        }
    }
}

// ---- conformance vectors ----

TEST(ABIVectors, EncodeAndDecodeBothWays) {
    // Each vector names an ABI file, a type, a JSON value and its hex. Every vector must encode to
    // its hex and decode to the value written compactly.
    const Json vectors = test::load_data("abi_values.json");
    std::map<std::string, ABI> abis;
    for (const char* file : {"token.abi.json", "features.abi.json"}) {
        // The ABI file is loaded as Json and written back compactly before ABI::from_str reads it.
        auto abi = ABI::from_str(to_compact_json(test::load_data(file)));
        ASSERT_TRUE(abi) << file << ": " << full_error_message(abi.error());
        abis.emplace(file, std::move(*abi));
    }
    auto check_all = [&] {
        for (JsonView v : vectors.elements()) {
            const ABI& abi = abis.at(string_at(v, "abi"));
            const auto& type = string_at(v, "type");
            const auto& hex = string_at(v, "hex");
            EXPECT_EQ(encode_hex(abi, type, at(v, "json")), hex) << type << " " << at(v, "json");
            EXPECT_EQ(decode_text(abi, type, hex), to_compact_json(at(v, "json"))) << type << " " << hex;
        }
    };
    check_all();
    // Leaves are read and written past the value layer only when nothing
    // listens to it; with a listener the results are the same.
    log::set_subscriber(std::make_shared<Recorder>(), log::Level::Info);
    check_all();
    log::set_subscriber(nullptr);
    // The count catches a vectors file that loses entries.
    EXPECT_EQ(vectors.size(), 74u);
}

TEST(ABIVectors, TransactionsUnderTheTransactionABI) {
    auto abi = get_abi("transaction").value();
    const Json vectors = test::load_data("transactions.json");
    for (JsonView v : vectors.elements()) {
        const auto& packed = string_at(v, "packed");
        // Each vector pairs a transaction with its packed hex. Encoding must produce that hex
        // exactly before the decode check runs.
        EXPECT_EQ(encode_hex(*abi, "transaction", at(v, "tx")), packed);
        // Extensions are given as [type, data] pairs and read back as objects.
        Json expected(at(v, "tx"));
        Json extensions = Json::array();
        for (JsonView e : at(expected, "transaction_extensions").elements()) {
            Json object = Json::object();
            object.add_member("type", Json(e[0]));
            object.add_member("data", Json(e[1]));
            extensions.push_back(std::move(object));
        }
        expected.set_member("transaction_extensions", std::move(extensions));
        EXPECT_EQ(decode_text(*abi, "transaction", packed), to_compact_json(expected));
    }
}

// ---- generated round trips over the built-in ABIs ----

// Builds an example JSON value of a type of `abi`. `variant_choice` picks
// the member of variants and whether optionals are present.
class ExampleMaker {
public:
    ExampleMaker(const ABI& abi, bool first_choice) : abi_(abi), first_(first_choice) {}

    // Resolves aliases first, then builds the example by kind. Arrays get two elements. Optionals
    // are filled only in the first pass. Built-in types come from the fixed table. A variant
    // becomes a [type, value] pair using its first member in the first pass and its last in the
    // second. A struct starts from its base's object and then adds its own fields.
    Json make(std::string_view type, int depth = 0) {
        std::string_view r = abi_.resolve_type(type);
        TypeName t(r);
        std::string_view f = t.fundamental_type().text();
        if (t.is_array()) {
            // Past depth 8, arrays come out empty and optionals null, so self-referring types
            // still end.
            if (depth > 8) return Json::array();
            return Json::array({make(f, depth + 1), make(f, depth + 1)});
        }
        if (t.is_optional()) return first_ && depth <= 8 ? make(f, depth + 1) : Json();
        if (auto i = builtin_type_index(r)) return builtin(*i);
        if (auto v = abi_.variants().find(r); v != abi_.variants().end()) {
            const auto& member = first_ ? v->second.types.front() : v->second.types.back();
            return Json::array({member, make(member, depth + 1)});
        }
        const auto& s = abi_.structs().at(std::string(r));
        // The base's example is built first and this struct's fields are added to the same object,
        // the base-first order that decoding produces.
        Json object = s.base.empty() ? Json::object() : make(s.base, depth + 1);
        for (const auto& field : s.fields) {
            // Leave out trailing extension fields in the second pass.
            if (!first_ && field.type.ends_with('$')) break;
            // without_extension strips the trailing $, so the example is built from the field's
            // plain type.
            object.set_member(field.name, make(without_extension(field.type), depth + 1));
        }
        return object;
    }

    // builtin_type_index gives the position of a built-in type in the example list, which holds
    // one value per position. An index past the list throws out_of_range.
    static Json builtin(std::size_t index) {
        static const Json values = json_of(R"([
            true, -5, -300, -70000, -5000000000, "-170141183460469231731687303715884105728",
            200, 60000, 4000000000, 18446744073709551615, "340282366920938463463374607431768211455",
            -42, 300, 1.5, -2.25, "000102030405060708090a0b0c0d0e0f", "0102ff", "hello",
            "2024-01-02T03:04:05.678", "2024-01-02T03:04:05.000", "2024-01-02T03:04:05.500",
            "d58075c1873f609b5e90e1299be4c885980818b6",
            "fd9ec1bc5e5b0e6bba26c5e1f3c5e2a4b5f3e1f2a3b4c5d6e7f8091a2b3c4d5e",
            "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
            "PUB_K1_5p78kHbL33Rn3JWkTWRE2B9uz6gy4r1KbfAKLNQGE3ovLY8E9M",
            "PVT_K1_1111111111111111111111111111111D8bqLH",
            "SIG_K1_Kiv7FekgRrgLoAH5PtQYrPsTTF1TJFGAuRHehttsYNLoBVaBbhxvYw7UQfGkhByiHVHt75eXDw23mxHdeQZxGz3uKNCnNh",
            "alice", "EOS", "4,EOS", "1.0000 EOS", {"quantity": "1.0000 EOS", "contract": "eosio.token"}
        ])");
        if (index >= values.size()) throw std::out_of_range("no example of built-in type");
        return Json(values[index]);
    }

private:
    const ABI& abi_;
    bool first_;
};

// For each built-in ABI, every action's type (or every struct for the transaction document, which
// has no actions) is built in both passes. Each example is encoded and decoded back to an equal
// value with no bytes left over, then repeated through the text paths.
TEST(ABIRoundTrip, EveryActionOfTheBuiltInABIs) {
    int checked = 0;
    for (const char* contract : {"eosio", "eosio.token", "core.vaulta", "transaction"}) {
        auto abi = get_abi(contract).value();
        std::vector<std::string> types;
        for (const auto& [name, type] : abi->actions()) types.push_back(type);
        if (abi->actions().empty())
            for (const auto& [name, s] : abi->structs()) types.push_back(name);
        for (const auto& type : types) {
            for (bool first : {true, false}) {
                Json example = ExampleMaker(*abi, first).make(type);
                ByteStream out;
                auto encoded = abi->encode_variant_(type, example, out);
                ASSERT_TRUE(encoded) << contract << " " << type << ": "
                                     << full_error_message(encoded.error());
                ByteStream in(std::vector<std::uint8_t>(out.data().begin(), out.data().end()));
                auto decoded = abi->decode_variant_(in, type);
                ASSERT_TRUE(decoded) << contract << " " << type << ": "
                                     << full_error_message(decoded.error());
                EXPECT_EQ(*decoded, example) << contract << " " << type;
                // No leftover bytes means decoding consumed exactly what encoding wrote.
                EXPECT_TRUE(in.leftover().empty()) << contract << " " << type;
                // Straight from and to text, the same bytes and text.
                ByteStream direct;
                ASSERT_TRUE(abi->encode_json_text(type, to_compact_json(example), direct));
                EXPECT_TRUE(std::ranges::equal(direct.data(), out.data())) << contract << " " << type;
                ByteStream again(std::vector<std::uint8_t>(out.data().begin(), out.data().end()));
                EXPECT_EQ(abi->decode_to_json_text(again, type).value(), to_compact_json(example))
                    << contract << " " << type;
                ++checked;
            }
        }
    }
    // 91 + 8 + 44 action types and the 5 transaction structs, the counts that BuiltInDocuments
    // checks, each built in two passes, give 296.
    EXPECT_EQ(checked, 2 * (91 + 8 + 44 + 5));
}

// Each byte of a packed transaction is in turn shifted by 1, by 0x80 and by 0xff (which wraps to
// one less). A mutated input must either decode to a value that encodes again or fail with a
// non-empty message.
TEST(ABIDecode, ByteMutationsDecodeOrFailCleanly) {
    auto abi = get_abi("transaction").value();
    const Json tx = json_of(R"({"expiration": "2024-01-02T03:04:05.000", "ref_block_num": 1,
        "ref_block_prefix": 2, "max_net_usage_words": 0, "max_cpu_usage_ms": 0, "delay_sec": 0,
        "context_free_actions": [], "actions": [{"account": "eosio.token", "name": "transfer",
        "authorization": [{"actor": "alice", "permission": "active"}], "data": "0102"}],
        "transaction_extensions": [{"type": 1, "data": ""}]})");
    ByteStream out;
    ASSERT_TRUE(abi->encode_variant_("transaction", tx, out));
    std::vector<std::uint8_t> bytes(out.data().begin(), out.data().end());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (int delta : {1, 0x80, 0xff}) {
            auto mutated = bytes;
            mutated[i] = static_cast<std::uint8_t>(mutated[i] + delta);
            ByteStream in(mutated);
            auto decoded = abi->decode_variant_(in, "transaction");
            if (decoded) {
                ByteStream again;
                EXPECT_TRUE(abi->encode_variant_("transaction", *decoded, again)) << i;
            } else {
                EXPECT_FALSE(full_error_message(decoded.error()).empty());
            }
        }
    }
    // The unmutated bytes decode back to the original value, so every mutation starts from a valid
    // input.
    ByteStream in(bytes);
    EXPECT_EQ(abi->decode_variant_(in, "transaction").value(), tx);
}

}  // namespace
}  // namespace quor
