/*
 * Builds an ABI from a parsed definition and answers questions about its type names.
 * from_definition moves the definition's entries into Data's maps, finds duplicates by comparing
 * counts with map sizes, runs validate, and only then build_plan, whose alias walks need aliases
 * free of cycles. validate checks alias cycles first, then uses a TypeOracle that memoises alias
 * answers while it checks aliases, structs, variants, actions, tables and action results.
 * build_plan caches each alias's final name in resolved and gives each used type name a TypePlan,
 * linking plans to each other and to per-struct plans by pointer. debug_string renders every map
 * as text.
 */
#include "abi.hpp"

#include <deque>
#include <format>
#include <unordered_set>

#include "plan.hpp"

namespace quor {

namespace {

// A version is accepted when it starts with this: "eosio::abi/1.2" passes, "eosio::abi/2.0" is
// refused.
constexpr std::string_view kVersionPrefix = "eosio::abi/1.";

bool is_builtin(std::string_view name) noexcept { return builtin_type_index(name).has_value(); }

// Answers is_type for every name of one ABI, remembering what it learnt
// about aliases so that long alias chains cost linear time overall. Only
// used once aliases are known to be free of cycles.
class TypeOracle {
public:
    explicit TypeOracle(const ABI::Data& d) : d_(d) {}

    bool is_type(TypeName name) {
        std::string_view b = name.innermost_type().text();
        // The name without its decorations is looked up; builtins are types whatever the maps
        // hold.
        if (is_builtin(b)) return true;
        // A name that is no alias is a type only as a struct or a variant.
        if (!d_.typedefs.contains(b)) return d_.structs.contains(b) || d_.variants.contains(b);
        return alias_is_type(b);
    }

private:
    // The answer for an alias: its target is a type, or the alias is itself
    // the name of a struct or a variant.
    bool alias_is_type(std::string_view alias) {
        // Walk down the chain to a name that is no alias or already known,
        // then settle the chain from its end back to `alias`.
        std::vector<std::string_view> chain;
        bool answer = false;
        std::string_view b = alias;
        for (;;) {
            // A memoised name ends the walk with its stored answer, so a chain settled by an
            // earlier call is not walked again.
            if (auto known = memo_.find(b); known != memo_.end()) {
                answer = known->second;
                break;
            }
            auto it = d_.typedefs.find(b);
            if (it == d_.typedefs.end()) {
                // The end of the chain is no alias: it is a type if builtin, a struct or a
                // variant.
                answer = is_builtin(b) || d_.structs.contains(b) || d_.variants.contains(b);
                break;
            }
            // Aliases of decorated names ("a" -> "b[]", "b" -> "a") can loop
            // even though no alias names itself; such a name is no type.
            if (chain.size() > d_.typedefs.size()) {
                answer = false;
                break;
            }
            chain.push_back(b);
            // The next link is the target's undecorated name, so "a" -> "b[]" continues at "b".
            b = TypeName(it->second).innermost_type().text();
            if (is_builtin(b)) {
                answer = true;
                break;
            }
        }
        // Settling from the end: once one link is a type, every alias before it is too. Example: a
        // -> b and b -> uint8 give chain [a, b], answer true, and both memoised true.
        for (auto i = chain.rbegin(); i != chain.rend(); ++i) {
            answer = answer || d_.structs.contains(*i) || d_.variants.contains(*i);
            memo_.emplace(*i, answer);
        }
        return answer;
    }

    const ABI::Data& d_;
    // Answers per alias name, filled only by alias_is_type.
    std::unordered_map<std::string_view, bool> memo_;
};

// False at the first repeated field name; a struct without fields passes.
bool distinct_field_names(const abi::Struct& s) {
    std::unordered_set<std::string_view> names;
    for (const auto& f : s.fields)
        if (!names.insert(f.name).second) return false;
    return true;
}

// Returns whether the key was new; callers ignore it and find duplicates by comparing sizes, since
// a later entry with the same key replaces the earlier one.
template <class Map>
bool insert_or_replace(Map& map, typename Map::key_type key, typename Map::mapped_type value) {
    return map.insert_or_assign(std::move(key), std::move(value)).second;
}

}  // namespace

ABI::ABI(std::unique_ptr<Data> data) noexcept : data_(std::move(data)) {}
ABI::ABI(ABI&&) noexcept = default;
ABI& ABI::operator=(ABI&&) noexcept = default;
ABI::~ABI() = default;

const abi::StringMap<std::string>& ABI::typedefs() const noexcept { return data_->typedefs; }
const abi::StringMap<abi::Struct>& ABI::structs() const noexcept { return data_->structs; }
const std::unordered_map<Name, std::string>& ABI::actions() const noexcept { return data_->actions; }
const std::unordered_map<Name, std::string>& ABI::tables() const noexcept { return data_->tables; }
const abi::StringMap<abi::Variant>& ABI::variants() const noexcept { return data_->variants; }
const std::unordered_map<Name, std::string>& ABI::action_results() const noexcept {
    return data_->action_results;
}

// Parses the JSON text into a definition and passes its error through unchanged.
Result<ABI, ABIError> ABI::from_str(std::string_view text) {
    auto definition = ABIDefinition::from_json(text);
    if (!definition) return std::unexpected(std::move(definition.error()));
    return from_definition(std::move(*definition));
}

Result<ABI, ABIError> ABI::from_definition(ABIDefinition def) {
    if (def.version.size() < kVersionPrefix.size() || !def.version.starts_with(kVersionPrefix))
        return std::unexpected(ABIError(abi_error::VersionError{std::move(def.version)}));

    // Data is filled by moving entries out of def, so the counts are taken before any loop.
    ABI abi(std::make_unique<Data>());
    Data& d = *abi.data_;
    // A map smaller than its count means a name came twice: two structs named "s" give n_structs 2
    // but one map entry.
    const std::size_t n_types = def.types.size(), n_structs = def.structs.size(),
                      n_actions = def.actions.size(), n_tables = def.tables.size(),
                      n_variants = def.variants.size(), n_results = def.action_results.size();

    d.structs.reserve(n_structs);
    // Structs go in first so that the typedef loop's is_type sees them: an alias named like a
    // struct is refused as an existing type.
    for (auto& s : def.structs) {
        std::string key = s.name;
        insert_or_replace(d.structs, std::move(key), std::move(s));
    }
    for (auto& t : def.types) {
        // Here is_type sees builtins, structs and the aliases inserted so far, not variants. A
        // second alias of one name is refused when the first one's chain ends in a type; otherwise
        // it replaces the first and the size check below reports the duplicate.
        if (abi.is_type(t.new_type_name))
            return std::unexpected(
                integrity_error(std::format("type already exists: `{}`", t.new_type_name)));
        insert_or_replace(d.typedefs, std::move(t.new_type_name), std::move(t.type));
    }
    for (auto& a : def.actions) insert_or_replace(d.actions, a.name, std::move(a.type));
    for (auto& t : def.tables) insert_or_replace(d.tables, t.name, std::move(t.type));
    for (auto& v : def.variants) {
        std::string key = v.name;
        insert_or_replace(d.variants, std::move(key), std::move(v));
    }
    for (auto& r : def.action_results)
        insert_or_replace(d.action_results, r.name, std::move(r.result_type));

    // The order of these checks decides which message a definition with several kinds of
    // duplicates gets.
    if (n_types != d.typedefs.size())
        return std::unexpected(integrity_error("duplicate type definition detected"));
    if (n_structs != d.structs.size())
        return std::unexpected(integrity_error("duplicate struct definition detected"));
    if (n_actions != d.actions.size())
        return std::unexpected(integrity_error("duplicate action definition detected"));
    if (n_tables != d.tables.size())
        return std::unexpected(integrity_error("duplicate table definition detected"));
    if (n_variants != d.variants.size())
        return std::unexpected(integrity_error("duplicate variants definition detected"));
    // Duplicate action results give an integrity error with an empty message.
    if (n_results != d.action_results.size()) return std::unexpected(integrity_error(""));

    // validate must pass before build_plan, whose alias walks assume no cycles.
    if (auto valid = abi.validate(); !valid) return std::unexpected(std::move(valid.error()));
    d.build_plan();
    return abi;
}

// The checks run in order and stop at the first failure; the alias-cycle check comes first because
// TypeOracle's answers assume no cycles.
Result<void, ABIError> ABI::validate() const {
    const Data& d = *data_;

    // 1. Alias cycles. A name whose chain was followed to its end before
    // needs no second walk.
    {
        // settled holds names whose chain was followed to its end without a cycle; path holds the
        // names of the chain being walked.
        std::unordered_set<std::string_view> settled, path;
        for (const auto& [alias, target] : d.typedefs) {
            if (settled.contains(alias)) continue;
            path.clear();
            path.insert(alias);
            // Example: a -> b and b -> a put a and b on the path, then b's target a is already
            // there, a cycle. An alias of itself, a -> a, fails the same way on the first step.
            path.insert(target);
            std::string_view current = target;
            for (;;) {
                auto next = d.typedefs.find(current);
                // The walk ends at a name that is no alias or one whose chain is already known to
                // end.
                if (next == d.typedefs.end() || settled.contains(current)) break;
                if (!path.insert(next->second).second)
                    return std::unexpected(
                        integrity_error(std::format("circular reference in type `{}`", alias)));
                current = next->second;
            }
            // Every name of a finished chain, the final non-alias included, needs no second walk.
            settled.insert(path.begin(), path.end());
        }
    }

    TypeOracle oracle(d);

    // 2. Alias targets.
    for (const auto& [alias, target] : d.typedefs) {
        if (alias.empty()) return std::unexpected(integrity_error("empty name in typedef"));
        // The target may be decorated ("b[]"); the oracle judges its undecorated name.
        if (!oracle.is_type(TypeName(target)))
            return std::unexpected(
                integrity_error(std::format("invalid type used in typedef `{}`", target)));
    }

    // 3. Structs: names, base chains, field types.
    {
        // seen is per chain of bases, settled is shared by all structs; only structs with a base
        // add to it.
        std::unordered_set<std::string_view> settled, seen;
        for (const auto& [name, s] : d.structs) {
            if (s.name.empty())
                return std::unexpected(integrity_error("empty name in struct definition"));
            if (!s.base.empty()) {
                seen.clear();
                seen.insert(s.name);
                const abi::Struct* current = &s;
                while (!current->base.empty()) {
                    auto base = d.structs.find(current->base);
                    if (base == d.structs.end())
                        return std::unexpected(integrity_error(std::format(
                            "invalid type used in '{}::base': `{}`", s.name, current->base)));
                    // Example: a based on b and b on a: seen starts as {a}, b is added, then b's
                    // base a is already seen, a cycle.
                    if (seen.contains(base->second.name))
                        return std::unexpected(integrity_error(
                            std::format("circular reference in struct '{}'", s.name)));
                    // A base whose chain was checked before needs no further walk.
                    if (settled.contains(base->second.name)) break;
                    seen.insert(base->second.name);
                    current = &base->second;
                }
                settled.insert(seen.begin(), seen.end());
            }
            // Field types are checked without their extension mark, as without_extension returns
            // them.
            for (const auto& f : s.fields)
                if (!oracle.is_type(TypeName(without_extension(f.type))))
                    return std::unexpected(integrity_error(std::format(
                        "invalid type used in field '{}::{}': `{}`", s.name, f.name, f.type)));
        }
    }

    // 4. Variants.
    for (const auto& [name, v] : d.variants) {
        if (v.name.empty())
            return std::unexpected(integrity_error("empty name in variant definition"));
        for (const auto& t : v.types)
            if (!oracle.is_type(TypeName(t)))
                return std::unexpected(integrity_error(
                    std::format("invalid type `{}` used in variant '{}'", t, v.name)));
    }

    // 5. to 7. Actions, tables, action results.
    auto check = [&](const std::unordered_map<Name, std::string>& map,
                     std::string_view what) -> Result<void, ABIError> {
        for (const auto& [name, type] : map)
            if (!oracle.is_type(TypeName(type)))
                return std::unexpected(integrity_error(std::format(
                    "invalid type `{}` used in {} '{}'", type, what, name.to_string())));
        return {};
    };
    if (auto r = check(d.actions, "action"); !r) return r;
    if (auto r = check(d.tables, "table"); !r) return r;
    return check(d.action_results, "action result");
}

// Unlike TypeOracle this walk memoises nothing and may run before validation, as from_definition
// does while loading aliases.
bool ABI::is_type(std::string_view name) const {
    const Data& d = *data_;
    std::string_view b = TypeName(name).innermost_type().text();
    // Aliases are followed at most as many times as there are aliases, which
    // ends the walk on a cycle (possible before validation has run).
    for (std::size_t steps = 0;; ++steps) {
        if (is_builtin(b)) return true;
        if (d.structs.contains(b) || d.variants.contains(b)) return true;
        auto alias = d.typedefs.find(b);
        // Example: with a -> b and b -> a, steps 0 and 1 follow both aliases, and at step 2, equal
        // to the 2 aliases, the answer is false.
        if (alias == d.typedefs.end() || steps >= d.typedefs.size()) return false;
        b = TypeName(alias->second).innermost_type().text();
    }
}

// Returns a pointer to the stored type name, nullptr for an unknown action; it stays valid while
// this ABI's data does.
const std::string* ABI::action_type(Name name) const noexcept {
    auto it = data_->actions.find(name);
    return it == data_->actions.end() ? nullptr : &it->second;
}

std::string_view ABI::resolve_type(std::string_view name) const { return data_->resolve(name); }

// A name cached by build_plan answers at once; otherwise aliases are followed at most
// typedefs.size() + 1 times. The whole name is looked up as it stands, so "a[]" is not resolved
// through an alias "a".
std::string_view ABI::Data::resolve(std::string_view name) const {
    if (auto known = resolved.find(name); known != resolved.end()) return known->second;
    for (std::size_t steps = 0; steps <= typedefs.size(); ++steps) {
        auto alias = typedefs.find(name);
        if (alias == typedefs.end()) break;
        name = alias->second;
    }
    return name;
}

// ---- plans ----

abi::TypePlan ABI::Data::make_plan(std::string_view name) const {
    using abi::Kind;
    using abi::Nesting;
    abi::TypePlan p;
    p.name = name;
    // Aliases are resolved first, so every check below works on the final name.
    std::string_view r = resolve(name);
    p.resolved = r;
    TypeName rt(r);
    // The nesting rules look at one level of decoration as TypeName removes it.
    std::string_view f = rt.fundamental_type().text();

    // Nesting is set when the name is optional, an array or an extension and the name with one
    // level removed still ends in '$' or '?' (for an extension, in '$' only).
    bool f_decorated = !f.empty() && (f.ends_with('$') || f.ends_with('?'));
    if (rt.is_optional() && f_decorated)
        p.nesting = Nesting::Optional;
    else if (rt.is_array() && f_decorated)
        p.nesting = Nesting::Array;
    else if (rt.is_extension() && !f.empty() && f.ends_with('$'))
        p.nesting = Nesting::Extension;

    // The element is found by the last suffix, so that "uint8[2]?" is an
    // optional of "uint8[2]" and "uint8?[2]" two optionals. A sized-array
    // mark followed by other text ("x[3]y") is no type the encoder knows.
    const bool array = rt.is_array();
    // An array mark takes precedence, and an optional mark over a sized one, so at most one of
    // array, optional and sized holds.
    const bool optional = !array && rt.is_optional();
    // sized also needs the name to end in ']'. "uint8[]" drops its two-character mark, "uint8?"
    // its one, and "uint8[2]" is cut at its last '[' to "uint8".
    const bool sized = !array && !optional && rt.is_sized_array() && r.ends_with(']');
    if (array)
        p.fundamental = r.substr(0, r.size() - 2);
    else if (optional)
        p.fundamental = r.substr(0, r.size() - 1);
    else if (sized)
        p.fundamental = r.substr(0, r.rfind('['));
    else
        p.fundamental = f;

    if (sized) {
        p.kind = Kind::SizedArray;
        p.size = abi::sized_array_length(r);
        p.element = find_plan(p.fundamental);
    } else if (rt.is_sized_array() && !array && !optional) {
        p.kind = Kind::Unknown;
    } else if (auto builtin = builtin_type_index(p.fundamental)) {
        p.builtin = static_cast<std::uint8_t>(*builtin);
        p.kind = array ? Kind::BuiltinArray : optional ? Kind::BuiltinOptional : Kind::Builtin;
    } else if (array || optional) {
        p.kind = array ? Kind::Array : Kind::Optional;
        p.element = find_plan(p.fundamental);
    } else if (auto v = variants.find(r); v != variants.end()) {
        p.kind = Kind::Variant;
        p.variant = &v->second;
        p.members.reserve(v->second.types.size());
        for (const auto& m : v->second.types) p.members.push_back(find_plan(m));
    } else if (auto s = structs.find(r); s != structs.end()) {
        p.kind = Kind::Struct;
        auto sp = plan.structs.find(&s->second);
        // While build_plan probes, plan.structs is still empty and struct_plan is null; the final
        // pass rebuilds the plan once struct plans exist. A name matching nothing keeps TypePlan's
        // default kind.
        p.struct_plan = sp == plan.structs.end() ? nullptr : &sp->second;
    }
    return p;
}

// Order matters: resolved is filled first, entries exist before children point at them, and struct
// plans exist before the final pass.
void ABI::Data::build_plan() {
    // Resolve every alias once, settling each chain from its end (the
    // aliases are free of cycles by now).
    resolved.reserve(typedefs.size());
    std::vector<std::string_view> chain;
    // Example: a -> b, b -> uint8: for a the chain is [a, b] and both resolve to uint8; when b
    // comes up it is found in resolved at once.
    for (const auto& [alias, target] : typedefs) {
        chain.clear();
        std::string_view name = alias;
        std::string_view end;
        for (;;) {
            if (auto known = resolved.find(name); known != resolved.end()) {
                end = known->second;
                break;
            }
            auto next = typedefs.find(name);
            if (next == typedefs.end()) {
                end = name;
                break;
            }
            // The map's own key is stored, so the views in resolved refer to strings typedefs
            // holds.
            chain.push_back(next->first);
            name = next->second;
        }
        for (auto link : chain) resolved.emplace(link, end);
    }

    // First give every used name a (childless) entry, then fill the entries
    // in; map nodes do not move, so children can point at their entries.
    std::deque<std::string_view> pending;
    // Each name gets one entry and one place in pending, however often it is used.
    auto use = [&](std::string_view name) {
        if (!plan.types.contains(name)) {
            plan.types.emplace(std::string(name), abi::TypePlan{});
            pending.push_back(name);
        }
    };
    for (const auto& [name, s] : structs) {
        use(name);
        if (!s.base.empty()) use(s.base);
        for (const auto& f : s.fields) use(without_extension(f.type));
    }
    for (const auto& [name, target] : typedefs) {
        use(name);
        use(target);
    }
    for (const auto& [name, v] : variants) {
        use(name);
        for (const auto& m : v.types) use(m);
    }
    for (const auto* map : {&actions, &tables, &action_results})
        for (const auto& [name, type] : *map) use(type);
    // Element types of arrays and optionals, found while walking.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // pending grows while it is walked, so "a[][]" registers "a[]", whose probe then registers
        // "a"; each probe is made from the key stored in plan.types.
        const std::string& key = plan.types.find(pending[i])->first;
        abi::TypePlan probe = make_plan(key);
        if (probe.kind == abi::Kind::Array || probe.kind == abi::Kind::Optional ||
            probe.kind == abi::Kind::SizedArray)
            use(probe.fundamental);
    }

    for (const auto& [name, s] : structs) {
        abi::StructPlan sp;
        sp.record = &s;
        // Base and field plans point at entries created above; the extension and optional flags
        // come from the field type's last character.
        if (!s.base.empty()) sp.base = find_plan(s.base);
        sp.fields.reserve(s.fields.size());
        for (const auto& f : s.fields)
            sp.fields.push_back(abi::FieldPlan{f.name, f.type, f.type.ends_with('$'),
                                               f.type.ends_with('?'),
                                               find_plan(without_extension(f.type))});
        // Members are known distinct only for a struct without a base whose own field names are
        // distinct.
        sp.distinct_members = s.base.empty() && distinct_field_names(s);
        plan.structs.emplace(&s, std::move(sp));
    }
    // Bases are linked in a second pass, as a base's plan may be inserted after the struct using
    // it.
    for (auto& [record, sp] : plan.structs)
        if (!record->base.empty())
            if (auto base = structs.find(record->base); base != structs.end())
                sp.base_struct = &plan.structs.find(&base->second)->second;
    // Every entry is rebuilt in place, so pointers to it stay valid, and struct kinds now find
    // their struct plans.
    for (auto& [name, p] : plan.types) p = make_plan(name);
}

// ---- diagnostic text ----

namespace {

// Returns `s` quoted, with quotes, backslashes and control characters escaped.
std::string debug_text(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += std::format("\\u{{{:x}}}", static_cast<unsigned>(c));
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

// Entries come in the map's iteration order, joined by ", " inside braces; key and value render
// each side.
template <class Map, class Key, class Value>
std::string dump_map(const Map& map, Key&& key, Value&& value) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : map) {
        out += first ? "" : ", ";
        first = false;
        out += key(k);
        out += ": ";
        out += value(v);
    }
    return out + "}";
}

std::string dump_strings(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + debug_text(items[i]);
    return out + "]";
}

}  // namespace

// Renders every map as "key: value" text; action, table and result keys print as Name(...), and
// each field prints with the label type_.
std::string ABI::debug_string() const {
    const Data& d = *data_;
    auto name_key = [](Name n) { return std::format("Name({})", n.to_string()); };
    auto text = [](const std::string& s) { return debug_text(s); };
    auto dump_struct = [](const abi::Struct& s) {
        std::string fields = "[";
        for (std::size_t i = 0; i < s.fields.size(); ++i)
            fields += std::format("{}Field {{ name: {}, type_: {} }}", i ? ", " : "",
                                  debug_text(s.fields[i].name), debug_text(s.fields[i].type));
        fields += "]";
        return std::format("Struct {{ name: {}, base: {}, fields: {} }}", debug_text(s.name),
                           debug_text(s.base), fields);
    };
    auto dump_variant = [](const abi::Variant& v) {
        return std::format("Variant {{ name: {}, types: {} }}", debug_text(v.name), dump_strings(v.types));
    };
    return std::format(
        "ABI {{ typedefs: {}, structs: {}, actions: {}, tables: {}, variants: {}, "
        "action_results: {} }}",
        dump_map(d.typedefs, text, text), dump_map(d.structs, text, dump_struct),
        dump_map(d.actions, name_key, text), dump_map(d.tables, name_key, text),
        dump_map(d.variants, text, dump_variant), dump_map(d.action_results, name_key, text));
}

}  // namespace quor
