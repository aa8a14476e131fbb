/*
 * Encodes JSON values into the binary form an ABI describes, and decodes that form back into JSON,
 * by walking the TypePlans and StructPlans compiled into ABI::Data. Encoder and Decoder are built
 * per call around the ABI's data, a byte stream and an optional FieldPath, and each recursive step
 * carries a depth that is refused at MAX_NESTING_DEPTH. A name with no compiled plan gets a
 * temporary one, and a failure adds its field or index to the path as it returns. The ABI methods
 * at the end wrap both classes, and decode also rejects leftover bytes.
 */
#include "serializer.hpp"

#include <array>
#include <format>

#include "field_path.hpp"
#include "plan.hpp"

namespace quor {

namespace {

constexpr std::string_view kTarget = "quor::abi::serializer";
// Caps how many elements are reserved ahead when decoding, so a large count read from the stream
// cannot allocate far beyond the data present: a count of 100000 reserves only 1024 slots, and the
// array grows only as elements are actually read.
constexpr std::size_t kMaxReserve = 1024;

using abi::FieldPlan;
using abi::Kind;
using abi::Nesting;
using abi::StructPlan;
using abi::TypePlan;

// The plan keeps the built-in type as its enum index, so the cast gives back the AntelopeType; it
// means something only for the Builtin, BuiltinArray and BuiltinOptional kinds.
AntelopeType leaf_type(const TypePlan& p) noexcept { return static_cast<AntelopeType>(p.builtin); }

// ---- built-in leaves ----
//
// When encoding, the common leaf types are converted here directly, with the
// very functions AntelopeValue::from_variant and to_bin use for them, which
// saves building and dispatching a value per leaf. Only when nothing listens
// to the value layer's info-level spans: otherwise, and for every failure
// (whose error AntelopeValue then builds), the leaf goes through
// AntelopeValue, so bytes, errors and logs are the same either way.

template <class T>
bool write_signed(JsonView v, ByteStream& out) {
    // Nothing is written unless the conversion succeeds, so a false return leaves the stream
    // untouched and the caller can pass the same value to AntelopeValue, which builds the error.
    auto n = variant_to_int<T>(v);
    if (!n) return false;
    out.write(*n);
    return true;
}

template <class T>
bool write_unsigned(JsonView v, ByteStream& out) {
    auto n = variant_to_uint<T>(v);
    if (!n) return false;
    out.write(*n);
    return true;
}

// Shared by both directions; encoding a type foo past the limit gives "nesting deeper than N
// levels while encoding type foo", where N is MAX_NESTING_DEPTH.
std::string depth_message(std::string_view doing, std::string_view type) {
    return std::format("nesting deeper than {} levels while {} type {}", MAX_NESTING_DEPTH, doing,
                       type);
}

// ---- encoding ----

class Encoder {
public:
    // The data and stream are held by reference and must outlive the encoder; with a null path,
    // failure locations are simply not recorded.
    Encoder(const ABI::Data& d, ByteStream& out, abi::FieldPath* path = nullptr)
        : d_(d), out_(out), path_(path) {}

    // Uses the compiled plan when the ABI uses this name; otherwise builds a temporary plan whose
    // views point into `type` and the ABI's maps, so it lives only for this call.
    Result<void, ABIError> encode_name(std::string_view type, JsonView v, std::size_t depth) {
        if (const TypePlan* p = d_.find_plan(type)) return encode(*p, v, depth);
        TypePlan p = d_.make_plan(type);
        return encode(p, v, depth);
    }

    // A plan made on the spot may have null children, and then the child is found by its type name
    // instead.
    Result<void, ABIError> encode_child(const TypePlan* p, std::string_view type, JsonView v,
                                        std::size_t depth) {
        return p ? encode(*p, v, depth) : encode_name(type, v, depth);
    }

    Result<void, ABIError> encode(const TypePlan& p, JsonView v, std::size_t depth) {
        log::Span span(log::Level::Info, kTarget, "encode_variant_", [&] {
            return std::array<log::Field, 2>{log::Field{"typename", std::string(p.name)},
                                             log::Field{"object", to_compact_json(v)}};
        });
        // The outermost call starts at depth 0, so a value is refused once it sits
        // MAX_NESTING_DEPTH levels down, before any of its bytes are written.
        if (depth >= MAX_NESTING_DEPTH)
            return std::unexpected(encode_error(depth_message("encoding", p.resolved)));
        if (log::enabled(log::Level::Debug))
            log::emit(log::Level::Debug, kTarget, "",
                      {{"rtype", std::string(p.resolved)}, {"ftype", std::string(p.fundamental)}});
        // A type whose name breaks a nesting rule is refused before anything of it is written.
        switch (p.nesting) {
        case Nesting::None: break;
        case Nesting::Optional:
            return std::unexpected(
                encode_error(std::format("invalid optional nesting for type {}", p.resolved)));
        case Nesting::Array:
            return std::unexpected(
                encode_error(std::format("invalid array nesting for type {}", p.resolved)));
        case Nesting::Extension:
            return std::unexpected(
                encode_error(std::format("invalid extension nesting for type {}", p.resolved)));
        }

        switch (p.kind) {
        case Kind::Builtin: return leaf(leaf_type(p), v);
        case Kind::BuiltinArray: {
            // The count is written before any element, so a failing element leaves partial output
            // behind; the error then carries that element's index in the path.
            auto count = array_count(p, v);
            if (!count) return std::unexpected(std::move(count.error()));
            std::size_t i = 0;
            for (JsonView e : v.elements()) {
                if (auto r = leaf(leaf_type(p), e); !r) return at_index(i, std::move(r));
                ++i;
            }
            return {};
        }
        case Kind::BuiltinOptional:
            // An optional is one presence byte: 0 for null, or 1 followed by the value.
            if (v.is_null()) {
                out_.write_byte(0);
                return {};
            }
            out_.write_byte(1);
            return leaf(leaf_type(p), v);
        case Kind::Array: {
            auto count = array_count(p, v);
            if (!count) return std::unexpected(std::move(count.error()));
            return elements(p, v, depth);
        }
        case Kind::SizedArray: {
            // A sized array writes no count, because its length is fixed by the type, so the input
            // must have exactly p.size elements; for uint8[2], the input [1,2,3] is refused, and
            // the message shows the count as written between the brackets.
            if (!v.is_array())
                return std::unexpected(ABIError(
                    abi_error::IncompatibleVariantTypes{std::string(p.resolved), Json(v)}));
            if (v.size() != p.size)
                return std::unexpected(encode_error(std::format(
                    "sized array type {} takes exactly {} elements, {} given", p.resolved,
                    p.resolved.substr(p.resolved.rfind('[') + 1,
                                      p.resolved.size() - p.resolved.rfind('[') - 2),
                    v.size())));
            return elements(p, v, depth);
        }
        case Kind::Optional:
            if (v.is_null()) {
                out_.write_byte(0);
                return {};
            }
            out_.write_byte(1);
            // The element sits one nesting level below the optional itself.
            return encode_child(p.element, p.fundamental, v, depth + 1);
        case Kind::Variant: return encode_variant(p, v, depth);
        case Kind::Struct:
            // A plan made on the spot may lack its struct plan, and then the record is found in
            // the ABI's structs by its resolved name.
            if (p.struct_plan) return encode_struct(*p.struct_plan, v, depth + 1);
            return encode_struct_record(d_.structs.find(p.resolved)->second, v, depth + 1);
        case Kind::Unknown: break;
        }
        return std::unexpected(encode_error(std::format("unknown ABI type: `{}`", p.resolved)));
    }

    // A record that belongs to the ABI uses its compiled plan, while any other record gets a plan
    // built for this call only.
    Result<void, ABIError> encode_struct_record(const abi::Struct& record, JsonView v,
                                                std::size_t depth) {
        if (auto it = d_.plan.structs.find(&record); it != d_.plan.structs.end())
            return encode_struct(it->second, v, depth);
        StructPlan sp = make_struct_plan(d_, record);
        return encode_struct(sp, v, depth);
    }

    // Returns a plan of a struct record that is not part of the ABI.
    static StructPlan make_struct_plan(const ABI::Data& d, const abi::Struct& record) {
        // Children whose names the ABI does not use stay null here and are resolved by name during
        // the walk.
        StructPlan sp;
        sp.record = &record;
        if (!record.base.empty()) {
            sp.base = d.find_plan(record.base);
            if (auto base = d.structs.find(record.base); base != d.structs.end())
                if (auto bp = d.plan.structs.find(&base->second); bp != d.plan.structs.end())
                    sp.base_struct = &bp->second;
        }
        // The flags come from the type as written, but the plan is of the type without one
        // trailing '$'; for "asset$", extension is set and the plan is that of "asset".
        for (const auto& f : record.fields)
            sp.fields.push_back(FieldPlan{f.name, f.type, f.type.ends_with('$'),
                                          f.type.ends_with('?'),
                                          d.find_plan(without_extension(f.type))});
        return sp;
    }

    Result<void, ABIError> encode_struct(const StructPlan& sp, JsonView v, std::size_t depth) {
        const abi::Struct& s = *sp.record;
        if (depth >= MAX_NESTING_DEPTH)
            return std::unexpected(encode_error(depth_message("encoding", s.name)));
        // An object names its fields: the base is encoded first from this same object, then this
        // struct's fields in declaration order, whatever order the object lists them in.
        if (v.is_object()) {
            if (!s.base.empty())
                if (auto r = encode_child(sp.base, s.base, v, depth + 1); !r) return r;
            // Once an extension field is missing, every later field must also be a missing
            // extension; a later present field, missing optional field or missing non-extension
            // field is refused, since binary extensions may only be cut off at the end.
            bool skipped_extension = false;
            // Holds the position after the previous match, so input listed in field order finds
            // each member in one comparison.
            std::size_t hint = 0;
            for (const FieldPlan& f : sp.fields) {
                auto member = find_member(v, f.name, hint);
                if (member) {
                    if (skipped_extension)
                        return std::unexpected(encode_error(std::format(
                            "Unexpected field '{}' found in input object while processing struct '{}'",
                            f.name, s.name)));
                    if (auto r = encode_child(f.plan, without_extension(f.type), *member, depth + 1);
                        !r)
                        return in_field(f, std::move(r));
                } else if (f.extension) {
                    skipped_extension = true;
                } else if (f.optional) {
                    if (skipped_extension)
                        return std::unexpected(encode_error(std::format(
                            "Unexpected field '{}' found in input object while processing struct '{}'",
                            f.name, s.name)));
                    // A missing optional field is written as null, which its optional type encodes
                    // as a single 0 presence byte.
                    static const Json null_value;
                    if (auto r = encode_child(f.plan, f.type, null_value, depth + 1); !r)
                        return in_field(f, std::move(r));
                } else if (skipped_extension) {
                    return std::unexpected(encode_error(std::format(
                        "Encountered field '{}' without binary extension designation while processing struct '{}'",
                        f.name, s.name)));
                } else {
                    return std::unexpected(encode_error(std::format(
                        "missing field '{}' in input object while processing struct '{}'", f.name,
                        s.name)));
                }
            }
            return {};
        }
        // An array gives the fields by position and is accepted only for a struct without a base;
        // it may end early only at an extension field, which ends the value there, and elements
        // beyond the last field are not read.
        if (v.is_array()) {
            if (!s.base.empty())
                return std::unexpected(encode_error(std::format(
                    "using input array to specify the fields of the derived struct '{}'; input "
                    "arrays are currently only allowed for structs without a base",
                    s.name)));
            std::size_t i = 0;
            for (const FieldPlan& f : sp.fields) {
                if (i >= v.size()) {
                    if (f.extension) return {};
                    return std::unexpected(encode_error(std::format(
                        "early end to input array specifying the fields of struct '{}'; require "
                        "input for field '{}'",
                        s.name, f.name)));
                }
                if (auto r = encode_child(f.plan, without_extension(f.type), v[i], depth + 1); !r)
                    return in_field(f, std::move(r));
                ++i;
            }
            return {};
        }
        // Strings, numbers, booleans and null cannot hold a struct.
        return std::unexpected(encode_error(std::format(
            "unexpected input while encoding struct '{}': {}", s.name, to_compact_json(v))));
    }

private:
    // Writes the elements of the array `v` under the element type of `p`.
    Result<void, ABIError> elements(const TypePlan& p, JsonView v, std::size_t depth) {
        // The counter tells the path which element failed.
        std::size_t i = 0;
        for (JsonView e : v.elements()) {
            if (auto r = encode_child(p.element, p.fundamental, e, depth + 1); !r)
                return at_index(i, std::move(r));
            ++i;
        }
        return {};
    }

    // Failure-path helpers: note where the failure happened and pass it on.
    Result<void, ABIError> at_index(std::size_t i, Result<void, ABIError> failed) {
        // Segments are added while the failure returns, innermost first, and FieldPath::text
        // reverses that order.
        if (path_) path_->add_index(i);
        return failed;
    }
    Result<void, ABIError> in_field(const FieldPlan& f, Result<void, ABIError> failed) {
        if (path_) path_->add_field(f.name);
        return failed;
    }

    // Finds the member `name`, trying the position after the previous match
    // first: input objects usually list the fields in order.
    static std::optional<JsonView> find_member(JsonView object, std::string_view name,
                                               std::size_t& hint) {
        // With fields a, b, c listed in order, a matches at hint 0 (hint becomes 1), then b at 1
        // and c at 2. When the hinted member does not match, the scan restarts from the first
        // member and sets hint past the match, so with duplicate keys the hinted one, or else the
        // first, wins.
        auto members = object.members();
        const std::size_t n = members.size();
        if (hint < n) {
            JsonMember m = members[hint];
            if (m.key == name) {
                ++hint;
                return m.value;
            }
        }
        std::size_t i = 0;
        for (auto [key, value] : members) {
            ++i;
            if (key == name) {
                hint = i;
                return value;
            }
        }
        return std::nullopt;
    }

    // Checks that `v` is an array whose count has a varuint32 form and
    // writes the count.
    Result<std::size_t, ABIError> array_count(const TypePlan& p, JsonView v) {
        // A non-array is reported as an incompatible type rather than as an encode error.
        if (!v.is_array())
            return std::unexpected(
                ABIError(abi_error::IncompatibleVariantTypes{std::string(p.resolved), Json(v)}));
        std::size_t n = v.size();
        // The count is written as a varuint32, so an array of more than 4294967295 elements cannot
        // be encoded.
        if (n > 0xffffffffu)
            return std::unexpected(encode_error(std::format(
                "array of {} elements is too long to encode for type {}", n, p.resolved)));
        out_.write_var_u32(static_cast<std::uint32_t>(n));
        return n;
    }

    Result<void, ABIError> leaf(AntelopeType type, JsonView v) {
        // The direct path is taken only while Info logging is off and the direct writer accepts
        // the value. Any refusal, including a malformed value, falls through to AntelopeValue, so
        // the bytes and errors stay the same either way.
        if (!log::enabled(log::Level::Info) && write_leaf_directly(type, v, out_)) return {};
        auto value = AntelopeValue::from_variant(type, v);
        if (!value)
            return std::unexpected(ABIError(
                abi_error::VariantConversionError{Json(v), make_source(std::move(value.error()))}));
        value->to_bin(out_);
        return {};
    }

    Result<void, ABIError> encode_variant(const TypePlan& p, JsonView v, std::size_t depth) {
        if (log::enabled(log::Level::Debug))
            log::event(log::Level::Debug, kTarget, "serializing type {} with variant: {}",
                       p.resolved, to_compact_json(v));
        // A variant comes as [typename, value]; for example, ["uint8", 5] under the types [string,
        // uint8] writes tag 1 and then the uint8.
        if (!v.is_array() || v.size() != 2)
            return std::unexpected(encode_error(std::format(
                "expected input to be an array of 2 elements while processing variant: {}",
                to_compact_json(v))));
        JsonView tag = v[0];
        if (!tag.is_string())
            return std::unexpected(encode_error(std::format(
                "expected variant typename to be a string: {}", to_compact_json(tag))));
        const auto& name = tag.as_string();
        const auto& types = p.variant->types;
        // The first member whose name matches wins, and its position is the tag, written as a
        // varuint32 before the value.
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (types[i] != name) continue;
            out_.write_var_u32(static_cast<std::uint32_t>(i));
            // A plan made on the spot may have fewer member plans, and then the member is found by
            // name.
            const TypePlan* member = i < p.members.size() ? p.members[i] : nullptr;
            return encode_child(member, types[i], v[1], depth + 1);
        }
        return std::unexpected(encode_error(std::format(
            "specified type `{}` is not valid within the variant '{}'", name, p.resolved)));
    }

    const ABI::Data& d_;
    ByteStream& out_;
    abi::FieldPath* path_;
};

// ---- decoding ----

// Values are decoded into the place their container keeps them in, so that
// none is moved on its way up.
class Decoder {
public:
    Decoder(const ABI::Data& d, ByteStream& in, abi::FieldPath* path = nullptr)
        : d_(d), in_(in), path_(path) {}

    // Same lookup as Encoder::encode_name: the compiled plan if the ABI uses the name, else a
    // temporary plan for this call.
    Result<void, ABIError> decode_name(std::string_view type, std::size_t depth, Json& out) {
        if (const TypePlan* p = d_.find_plan(type)) return decode(*p, depth, out);
        TypePlan p = d_.make_plan(type);
        return decode(p, depth, out);
    }

    Result<void, ABIError> decode_child(const TypePlan* p, std::string_view type,
                                        std::size_t depth, Json& out) {
        return p ? decode(*p, depth, out) : decode_name(type, depth, out);
    }

    // An element count, then that many elements read by `read_item`. At most
    // kMaxReserve elements are reserved ahead, whatever the count says.
    template <class ReadItem>
    Result<void, ABIError> decode_array(const TypePlan& p, Json& out, ReadItem&& read_item) {
        // decode_usize also refuses counts above MAX_ARRAY_SIZE, before anything is reserved.
        auto n = decode_usize(in_, "item_count (as varuint32)");
        if (!n) return std::unexpected(std::move(n.error()));
        log::event(log::Level::Debug, kTarget, "reading array of {} elements of type \"{}\"", *n,
                   p.fundamental);
        return read_items(*n, out, read_item);
    }

    // `n` elements read by `read_item` into a new array.
    template <class ReadItem>
    Result<void, ABIError> read_items(std::size_t n, Json& out, ReadItem&& read_item) {
        // `out` is replaced by a fresh array, and each element is pushed as an empty Json and then
        // filled in place, so a failing element leaves a partial array and adds its index to the
        // path.
        out = Json::array();
        out.reserve(std::min(n, kMaxReserve));
        for (std::size_t i = 0; i < n; ++i)
            if (auto r = read_item(out.push_back(Json())); !r) {
                if (path_) path_->add_index(i);
                return r;
            }
        return {};
    }

    Result<void, ABIError> decode(const TypePlan& p, std::size_t depth, Json& out) {
        if (depth >= MAX_NESTING_DEPTH)
            return std::unexpected(decode_error(depth_message("decoding", p.resolved)));
        switch (p.kind) {
        case Kind::Builtin: return read_value(in_, leaf_type(p), "single `AntelopeValue`", out);
        case Kind::BuiltinArray:
            return decode_array(p, out, [&](Json& item) {
                return read_value(in_, leaf_type(p), "array item", item);
            });
        // When the presence byte is false, `out` is left as it was, which every caller creates as
        // a default Json; when it is true, the value is read into `out`.
        case Kind::BuiltinOptional: {
            auto present = presence();
            if (!present) return std::unexpected(std::move(present.error()));
            if (!*present) return {};
            return read_value(in_, leaf_type(p), "optional value", out);
        }
        case Kind::Array:
            return decode_array(p, out, [&](Json& item) {
                return decode_child(p.element, p.fundamental, depth + 1, item);
            });
        case Kind::Optional: {
            auto present = presence();
            if (!present) return std::unexpected(std::move(present.error()));
            if (!*present) return {};
            return decode_child(p.element, p.fundamental, depth + 1, out);
        }
        case Kind::SizedArray:
            // The size was saturated when the plan was made, so an oversized count in the type
            // name is refused here before any element is read; the message quotes the count as
            // written.
            if (p.size > MAX_ARRAY_SIZE)
                return std::unexpected(integrity_error(std::format(
                    "deserializing array with size over max allowed size: {} > {}",
                    p.resolved.substr(p.resolved.rfind('[') + 1,
                                      p.resolved.size() - p.resolved.rfind('[') - 2),
                    MAX_ARRAY_SIZE)));
            return read_items(p.size, out, [&](Json& item) {
                return decode_child(p.element, p.fundamental, depth + 1, item);
            });
        case Kind::Variant: {
            // The tag is read like a count, so MAX_ARRAY_SIZE applies first, and then it must also
            // index the variant's member list.
            auto tag = decode_usize(in_, "variant tag (as varuint32)");
            if (!tag) return std::unexpected(std::move(tag.error()));
            const auto& types = p.variant->types;
            if (*tag >= types.size())
                return std::unexpected(decode_error(std::format(
                    "deserialized invalid tag {} for variant {}", *tag, p.resolved)));
            const TypePlan* member = *tag < p.members.size() ? p.members[*tag] : nullptr;
            // The value is decoded into a local first, so `out` becomes the pair [typename, value]
            // only once the value has decoded.
            Json value;
            if (auto r = decode_child(member, types[*tag], depth + 1, value); !r) return r;
            out = Json::array();
            out.reserve(2);
            out.push_back(types[*tag]);
            out.push_back(std::move(value));
            return {};
        }
        case Kind::Struct:
            // Same fallback as in encoding: without a struct plan, the record is found by its
            // resolved name.
            if (p.struct_plan) return decode_struct(*p.struct_plan, depth + 1, out);
            return decode_struct_record(d_.structs.find(p.resolved)->second, depth + 1, out);
        case Kind::Unknown: break;
        }
        return std::unexpected(
            decode_error(std::format("do not know how to deserialize type: {}", p.resolved)));
    }

    Result<void, ABIError> decode_struct_record(const abi::Struct& record, std::size_t depth,
                                                Json& out) {
        if (auto it = d_.plan.structs.find(&record); it != d_.plan.structs.end())
            return decode_struct(it->second, depth, out);
        StructPlan sp = Encoder::make_struct_plan(d_, record);
        return decode_struct(sp, depth, out);
    }

    Result<void, ABIError> decode_struct(const StructPlan& sp, std::size_t depth, Json& out) {
        const abi::Struct& s = *sp.record;
        if (depth >= MAX_NESTING_DEPTH)
            return std::unexpected(decode_error(depth_message("decoding", s.name)));
        log::event(log::Level::Debug, kTarget, "reading struct with name \"{}\" and base \"{}\"",
                   s.name, s.base);
        // The base fills `out` first, and this struct's fields are then added to the same object.
        if (!s.base.empty()) {
            // The base's fields come first, in the same object.
            if (auto r = decode_base(sp, depth + 1, out); !r) return r;
            // If the base decode left anything other than an object, `out` is reset to an empty
            // object before this struct's fields are added.
            if (!out.is_object()) out = Json::object();
            out.reserve(out.size() + sp.fields.size());
            if (log::enabled(log::Level::Debug))
                log::event(log::Level::Debug, kTarget, "base {}", to_compact_json(out));
        } else {
            out = Json::object();
            out.reserve(sp.fields.size());
        }
        log::event(log::Level::Debug, kTarget, "reading {} fields", sp.fields.size());
        // Turns true at the first extension field and stays true for the rest.
        bool extension_seen = false;
        for (const FieldPlan& f : sp.fields) {
            if (f.extension) extension_seen = true;
            // Running out of bytes is accepted only at an extension field, which is then left out
            // of the object. A non-extension field after an extension reports the missing
            // designation, and any other field reports that the stream ended early.
            if (in_.leftover().empty()) {
                if (f.extension) continue;
                if (extension_seen)
                    return std::unexpected(decode_error(std::format(
                        "encountered field '{}' without binary extension designation while "
                        "processing struct '{}'",
                        f.name, s.name)));
                return std::unexpected(decode_error(std::format(
                    "stream ended unexpectedly; unable to unpack field '{}' of struct '{}'",
                    f.name, s.name)));
            }
            std::string_view type = without_extension(f.type);
            Json repeated;  // a field name given before: set in place once decoded
            // With distinct members, the value is decoded straight into a new member. Otherwise it
            // is decoded into a local and then set by name, replacing an earlier member of that
            // name, such as one a base struct already added.
            Json& value = sp.distinct_members ? out.add_member(f.name, Json()) : repeated;
            if (auto r = decode_child(f.plan, type, depth + 1, value); !r) {
                if (path_) path_->add_field(f.name);
                return r;
            }
            if (log::enabled(log::Level::Debug))
                log::emit(log::Level::Debug, kTarget,
                          std::format("decoded field '{}' with type `{}`: {}", f.name, type,
                                      to_compact_json(value)));
            if (!sp.distinct_members) out.set_member(std::string(f.name), std::move(repeated));
        }
        if (log::enabled(log::Level::Debug))
            log::event(log::Level::Debug, kTarget, "fully decoded `{}` struct: {}", s.name,
                       to_compact_json(out));
        return {};
    }

private:
    // Uses the compiled base plan when there is one; otherwise it finds the base record by name
    // and fails if the ABI has no struct of that name.
    Result<void, ABIError> decode_base(const StructPlan& sp, std::size_t depth, Json& out) {
        if (sp.base_struct) return decode_struct(*sp.base_struct, depth, out);
        auto base = d_.structs.find(sp.record->base);
        if (base == d_.structs.end())
            return std::unexpected(decode_error(
                std::format("do not know how to deserialize type: {}", sp.record->base)));
        return decode_struct_record(base->second, depth, out);
    }

    // A failed read of the flag is reported as a DeserializeError of the optional discriminant.
    Result<bool, ABIError> presence() {
        auto b = read_bool(in_);
        if (!b)
            return std::unexpected(
                ABIError(abi_error::DeserializeError{"optional discriminant", std::move(b.error())}));
        return *b;
    }

    const ABI::Data& d_;
    ByteStream& in_;
    abi::FieldPath* path_;
};

}  // namespace

// Writes the text leaf kinds: String as given, Name and Asset parsed first. It returns false, with
// nothing written, when parsing fails or the type is none of these three.
bool write_text_leaf(AntelopeType type, std::string_view text, ByteStream& out) {
    using T = AntelopeType;
    switch (type) {
    case T::String: out.write_string(text); return true;
    case T::Name: {
        auto name = Name::new_(text);
        if (!name) return false;
        name->to_bin(out);
        return true;
    }
    case T::Asset: {
        auto asset = Asset::from_str(text);
        if (!asset) return false;
        asset->to_bin(out);
        return true;
    }
    default: return false;
    }
}

// Handles bool, the fixed-size integers and the text leaves, and returns false for every other
// type; a false return never follows a partial write, so the caller can retry through
// AntelopeValue.
bool write_leaf_directly(AntelopeType type, JsonView v, ByteStream& out) {
    using T = AntelopeType;
    switch (type) {
    case T::Bool:
        if (!v.is_bool()) return false;
        out.write_bool(v.as_bool());
        return true;
    case T::Int8: return write_signed<std::int8_t>(v, out);
    case T::Int16: return write_signed<std::int16_t>(v, out);
    case T::Int32: return write_signed<std::int32_t>(v, out);
    case T::Int64: return write_signed<std::int64_t>(v, out);
    case T::Uint8: return write_unsigned<std::uint8_t>(v, out);
    case T::Uint16: return write_unsigned<std::uint16_t>(v, out);
    case T::Uint32: return write_unsigned<std::uint32_t>(v, out);
    case T::Uint64: return write_unsigned<std::uint64_t>(v, out);
    case T::String:
    case T::Name:
    case T::Asset: return v.is_string() && write_text_leaf(type, v.as_string(), out);
    default: return false;
    }
}

// Wraps the value layer's reader and labels a failure with what was being read, such as "array
// item" or "optional value".
Result<void, ABIError> read_value(ByteStream& in, AntelopeType type, std::string_view what,
                                  Json& out) {
    if (auto r = AntelopeValue::read_variant(type, in, out); !r)
        return std::unexpected(
            ABIError(abi_error::DeserializeError{std::string(what), std::move(r.error())}));
    return {};
}

// Reads a varuint32 count or tag; a value above MAX_ARRAY_SIZE is an integrity error rather than a
// decode error.
Result<std::size_t, ABIError> decode_usize(ByteStream& in, std::string_view what) {
    auto n = in.read_var_u32();
    if (!n)
        return std::unexpected(ABIError(
            abi_error::DeserializeError{std::string(what), SerializeError(std::move(n.error()))}));
    if (*n > MAX_ARRAY_SIZE)
        return std::unexpected(integrity_error(std::format(
            "deserializing array with size over max allowed size: {} > {}", *n, MAX_ARRAY_SIZE)));
    return *n;
}

// The buffer is reserved only when the stream is empty, so appending to a stream that already
// holds data leaves its buffer as it is.
Result<void, ABIError> ABI::encode_variant_(std::string_view type, JsonView value,
                                            ByteStream& out, abi::FieldPath* path) const {
    // Most encodings fit here; larger ones grow the buffer as usual.
    if (out.data().empty()) out.reserve(64);
    // The outermost value starts at depth 0.
    return Encoder(*data_, out, path).encode_name(type, value, 0);
}

// Encodes into a fresh stream and returns its bytes; on failure, the path, if given, holds where
// the failure happened.
Result<Bytes, ABIError> ABI::encode(std::string_view type, JsonView value,
                                    abi::FieldPath* path) const {
    ByteStream out;
    if (auto r = encode_variant_(type, value, out, path); !r)
        return std::unexpected(std::move(r.error()));
    return Bytes(std::move(out).take_data());
}

Result<Json, ABIError> ABI::decode(std::string_view type, std::span<const std::uint8_t> data,
                                   abi::FieldPath* path) const {
    // The whole input must be exactly one value: 10 bytes where the value takes 8 give LeftOver
    // with a count of 2.
    ByteStream in = ByteStream::from_bytes(data);
    auto value = decode_variant_(in, type, path);
    if (!value) return value;
    if (const std::size_t left = in.leftover().size(); left != 0)
        return std::unexpected(ABIError(abi_error::LeftOver{left, std::string(type)}));
    return value;
}

// Encodes a struct record directly, without a type name, and keeps no failure path.
Result<void, ABIError> ABI::encode_struct(ByteStream& out, const abi::Struct& record,
                                          JsonView value) const {
    if (out.data().empty()) out.reserve(64);
    return Encoder(*data_, out).encode_struct_record(record, value, 0);
}

// Unlike decode, this leaves any remaining bytes in the stream for the caller to read next.
Result<Json, ABIError> ABI::decode_variant_(ByteStream& in, std::string_view type,
                                            abi::FieldPath* path) const {
    Json out;
    if (auto r = Decoder(*data_, in, path).decode_name(type, 0, out); !r)
        return std::unexpected(std::move(r.error()));
    return out;
}

// Decodes a struct record directly, keeping no failure path and leaving any remaining bytes in the
// stream.
Result<Json, ABIError> ABI::decode_struct(ByteStream& in, const abi::Struct& record) const {
    Json out;
    if (auto r = Decoder(*data_, in).decode_struct_record(record, 0, out); !r)
        return std::unexpected(std::move(r.error()));
    return out;
}

}  // namespace quor
