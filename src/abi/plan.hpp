// The compiled form of an ABI's type names, shared by the ABI and its
// encoder and decoder.
//
// Every type name the document uses is resolved once, when the ABI is built:
// its alias-resolved name, its fundamental type, what kind of type it is and
// the plans of the types it contains. Encoding and decoding then walk plans
// and never look a name up on the way. A type name the document does not
// use (one a caller passes directly) gets a plan made on the spot.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "abi.hpp"

namespace quor::abi {

enum class Kind : std::uint8_t {
    Builtin,          // a built-in value
    BuiltinArray,     // an array of built-in values
    BuiltinOptional,  // an optional built-in value
    Array,            // an array of another type
    Optional,         // an optional value of another type
    SizedArray,       // exactly `size` values of another type, with no count
    Variant,
    Struct,
    Unknown,
};

// The nesting rule an encoding under the type breaks, if any.
enum class Nesting : std::uint8_t { None, Optional, Array, Extension };

struct StructPlan;

struct TypePlan {
    std::string_view name;         // as written
    std::string_view resolved;     // with aliases followed
    // `resolved` without its last suffix: the element of an array, optional
    // or sized array. An optional of a sized array ("uint8[2]?") is an
    // optional whose element is the sized array.
    std::string_view fundamental;
    Kind kind = Kind::Unknown;
    Nesting nesting = Nesting::None;
    std::uint8_t builtin = 0;       // index of the built-in type (Builtin* kinds)
    const TypePlan* element = nullptr;  // plan of `fundamental` (Array, Optional, SizedArray)
    std::size_t size = 0;           // element count of a SizedArray (saturated)
    const Variant* variant = nullptr;
    std::vector<const TypePlan*> members;  // plans of the variant's member types
    const StructPlan* struct_plan = nullptr;
};

struct FieldPlan {
    std::string_view name;
    std::string_view type;  // as written, with its '$'
    bool extension = false;  // the type ends with '$'
    bool optional = false;   // the type ends with '?'
    const TypePlan* plan = nullptr;  // of the type without one '$'
};

struct StructPlan {
    const Struct* record = nullptr;
    const TypePlan* base = nullptr;  // plan of the base name, if there is one
    const StructPlan* base_struct = nullptr;  // the base struct's plan (decoding)
    std::vector<FieldPlan> fields;
    // No base and no field name given twice: decoded members are appended
    // without looking for an earlier one of the same name.
    bool distinct_members = false;
};

// Returns the element count written between the last '[' and the last ']'
// of a sized-array type name, saturated at the largest size_t (a count no
// value in memory reaches).
[[nodiscard]] constexpr std::size_t sized_array_length(std::string_view type) noexcept {
    constexpr std::size_t kMax = static_cast<std::size_t>(-1);
    std::size_t n = 0;
    for (auto i = type.rfind('[') + 1; i < type.size() && type[i] != ']'; ++i) {
        const auto digit = static_cast<std::size_t>(type[i] - '0');
        n = n > (kMax - digit) / 10 ? kMax : n * 10 + digit;
    }
    return n;
}

// How deep the straight text encoder and decoder go; deeper values take the
// usual way, which reports its own depth limit.
inline constexpr std::size_t kMaxStraightDepth = 32;

// A plan's children may be missing from a plan made on the spot; these then
// refer to the type by name, and the walker makes their plans when it gets
// there.
struct Plan {
    StringMap<TypePlan> types;
    std::unordered_map<const Struct*, StructPlan> structs;
};

// What the straight encoders do when the input has no member for
// `fields[i]`: an omitted binary extension ends the value when every field
// from it on is an extension (Rest); an omitted optional field is written as
// absent (Absent); anything else is left to the usual way (Decline), which
// reports it.
enum class OmittedField : std::uint8_t { Rest, Absent, Decline };
[[nodiscard]] inline OmittedField omitted_field(const std::vector<FieldPlan>& fields,
                                                std::size_t i) noexcept {
    const FieldPlan& f = fields[i];
    if (f.extension) {
        for (std::size_t j = i; j < fields.size(); ++j)
            if (!fields[j].extension) return OmittedField::Decline;
        return OmittedField::Rest;
    }
    if (f.optional && f.plan && f.plan->nesting == Nesting::None &&
        (f.plan->kind == Kind::Optional || f.plan->kind == Kind::BuiltinOptional))
        return OmittedField::Absent;
    return OmittedField::Decline;
}

}  // namespace quor::abi

namespace quor {

struct ABI::Data {
    abi::StringMap<std::string> typedefs;
    abi::StringMap<abi::Struct> structs;
    std::unordered_map<Name, std::string> actions;
    std::unordered_map<Name, std::string> tables;
    abi::StringMap<abi::Variant> variants;
    std::unordered_map<Name, std::string> action_results;
    abi::Plan plan;
    // The plans of the type names that are also names, by the names' values,
    // so that an action's type (named like the action) is found without
    // turning its name into text.
    std::unordered_map<std::uint64_t, const abi::TypePlan*> plans_by_name;
    // Every alias with the name it finally resolves to.
    std::unordered_map<std::string_view, std::string_view> resolved;

    // Returns `name` with aliases followed until it is no alias.
    [[nodiscard]] std::string_view resolve(std::string_view name) const;

    // Returns the plan of `name`, or nullptr when the document does not use it.
    [[nodiscard]] const abi::TypePlan* find_plan(std::string_view name) const {
        auto it = plan.types.find(name);
        return it == plan.types.end() ? nullptr : &it->second;
    }
    // Returns the plan of the type whose name is the text of `name`, or
    // nullptr when the document does not use it.
    [[nodiscard]] const abi::TypePlan* find_plan(Name name) const {
        auto it = plans_by_name.find(name.value());
        return it == plans_by_name.end() ? nullptr : it->second;
    }
    // Returns a plan for `name` whose children are taken from the compiled
    // plans where they exist. Its views point into `name` and the maps.
    [[nodiscard]] abi::TypePlan make_plan(std::string_view name) const;
    // Fills in the plan of every type name the document uses.
    void build_plan();
};

}  // namespace quor
