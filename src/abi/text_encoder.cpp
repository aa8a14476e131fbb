// Encoding straight from JSON text.
//
// Action arguments usually arrive as plain text listing each struct's members
// in field order. Such text is encoded here as it is read, under the ABI's
// precomputed plans, without building a JSON value. Anything else (members in
// another order or missing, escapes the scanner leaves to the library,
// variants, logging switched on, a value a leaf refuses) makes the reader
// give up: the bytes it wrote are dropped and the text goes the usual way,
// parsed and then encoded, so bytes, errors and logs are those of that way.
#include <format>

#include "../json_reader.hpp"
#include "../log.hpp"
#include "plan.hpp"
#include "serializer.hpp"

namespace quor {

namespace {

using abi::FieldPlan;
using abi::Kind;
using abi::StructPlan;
using abi::TypePlan;

class TextEncoder : detail::JsonScanner {
public:
    TextEncoder(std::string_view text, ByteStream& out) : JsonScanner(text), out_(out) {}

    bool document(const TypePlan& p) {
        skip_space();
        if (!value(p, 0)) return false;
        skip_space();
        return at_end();
    }

private:
    bool value(const TypePlan& p, std::size_t depth) {
        if (depth >= abi::kMaxStraightDepth || p.nesting != abi::Nesting::None) return false;
        switch (p.kind) {
        case Kind::Builtin: return leaf(p);
        case Kind::BuiltinOptional: return optional([&] { return leaf(p); });
        case Kind::BuiltinArray: return array([&] { return leaf(p); });
        case Kind::Optional:
            return p.element && optional([&] { return value(*p.element, depth + 1); });
        case Kind::Array:
            return p.element && array([&] { return value(*p.element, depth + 1); });
        case Kind::SizedArray:
            return p.element && sized_array(p.size, [&] { return value(*p.element, depth + 1); });
        case Kind::Struct: return p.struct_plan && object(*p.struct_plan, depth + 1);
        default: return false;
        }
    }

    bool leaf(const TypePlan& p) {
        auto type = static_cast<AntelopeType>(p.builtin);
        Json v;
        if (peek() == '"') {
            // Strings are read in place; most leaves take them from there.
            std::string_view text;
            if (!string(text, scratch_)) return false;
            if (write_text_leaf(type, text, out_)) return true;
            v = text;
        } else if (!scalar(v)) {
            return false;
        }
        if (write_leaf_directly(type, v, out_)) return true;
        auto value = AntelopeValue::from_variant(type, v);
        if (!value) return false;
        value->to_bin(out_);
        return true;
    }

    template <class Item>
    bool optional(Item&& item) {
        if (peek() == 'n') {
            if (!literal("null")) return false;
            out_.write_byte(0);
            return true;
        }
        out_.write_byte(1);
        return item();
    }

    // The count goes before the items but is known only after them.
    template <class Item>
    bool array(Item&& item) {
        if (!consume('[')) return false;
        const std::size_t start = out_.data().size();
        std::uint32_t count = 0;
        skip_space();
        if (!consume(']')) {
            while (true) {
                skip_space();
                if (!item() || count == 0xffffffffu) return false;
                ++count;
                skip_space();
                if (consume(',')) continue;
                if (!consume(']')) return false;
                break;
            }
        }
        out_.insert_var_u32(start, count);
        return true;
    }

    // Exactly `size` items with no count before them; another count is left
    // to the usual way, which reports it.
    template <class Item>
    bool sized_array(std::size_t size, Item&& item) {
        if (!consume('[')) return false;
        std::size_t count = 0;
        skip_space();
        if (!consume(']')) {
            while (true) {
                skip_space();
                if (count == size || !item()) return false;
                ++count;
                skip_space();
                if (consume(',')) continue;
                if (!consume(']')) return false;
                break;
            }
        }
        return count == size;
    }

    // Members in field order; an optional field may be left out, and trailing
    // extension fields too.
    bool object(const StructPlan& sp, std::size_t depth) {
        if (!sp.record->base.empty() || !sp.distinct_members) return false;
        if (!consume('{')) return false;
        skip_space();
        bool open = !consume('}');
        bool have_key = false;
        const auto& fields = sp.fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const FieldPlan& f = fields[i];
            if (open && !have_key) {
                skip_space();
                if (!string(key_, scratch_)) return false;
                skip_space();
                if (!consume(':')) return false;
                skip_space();
                have_key = true;
            }
            if (have_key && key_ == f.name) {
                if (!f.plan || !value(*f.plan, depth + 1)) return false;
                have_key = false;
                skip_space();
                if (consume(',')) continue;
                if (!consume('}')) return false;
                open = false;
                continue;
            }
            switch (abi::omitted_field(fields, i)) {
            case abi::OmittedField::Rest: return !open;
            case abi::OmittedField::Absent: out_.write_byte(0); continue;
            case abi::OmittedField::Decline: return false;
            }
        }
        return !open;  // members the struct has no fields for
    }

    ByteStream& out_;
    std::string_view key_;
    std::string scratch_;
};

}  // namespace

Result<void, ABIError> ABI::encode_json_text(std::string_view type, std::string_view text,
                                             ByteStream& out) const {
    const std::size_t start = out.data().size();
    const abi::TypePlan* plan = data_->find_plan(type);
    if (plan && !log::enabled(log::Level::Info)) {
        if (start == 0) out.reserve(64);
        if (TextEncoder(text, out).document(*plan)) return {};
        out.truncate(start);
    }
    auto value = parse_json(text);
    if (!value)
        return std::unexpected(
            encode_error(std::format("cannot read JSON text: {}", value.error().message())));
    return encode_variant_(type, *value, out);
}

}  // namespace quor
