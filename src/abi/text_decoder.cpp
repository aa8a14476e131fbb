// Decoding straight to JSON text.
//
// The text of a decoded value is written as its bytes are read, under the
// ABI's precomputed plans, without building the JSON value first. Structs
// with a base or with a field name given twice, logging switched on, and
// every failure leave it to the usual way: the read position goes back and
// the value is decoded and then written, so text, errors and logs are those
// of that way.
#include "../log.hpp"
#include "plan.hpp"
#include "serializer.hpp"

namespace quor {

namespace {

class TextDecoder {
public:
    TextDecoder(ByteStream& in, std::string& out) : in_(in), out_(out) {}

    bool value(const abi::TypePlan& p, std::size_t depth) {
        if (depth >= abi::kMaxStraightDepth) return false;
        switch (p.kind) {
        case abi::Kind::Builtin: return leaf(p, "single `AntelopeValue`");
        case abi::Kind::BuiltinOptional: return optional([&] { return leaf(p, "optional value"); });
        case abi::Kind::BuiltinArray: return array([&] { return leaf(p, "array item"); });
        case abi::Kind::Optional:
            return p.element && optional([&] { return value(*p.element, depth + 1); });
        case abi::Kind::Array:
            return p.element && array([&] { return value(*p.element, depth + 1); });
        case abi::Kind::SizedArray:
            return p.element && p.size <= MAX_ARRAY_SIZE &&
                   items(p.size, [&] { return value(*p.element, depth + 1); });
        case abi::Kind::Variant: return variant(p, depth);
        case abi::Kind::Struct: return p.struct_plan && object(*p.struct_plan, depth + 1);
        default: return false;
        }
    }

private:
    bool leaf(const abi::TypePlan& p, std::string_view what) {
        if (!read_value(in_, static_cast<AntelopeType>(p.builtin), what, leaf_)) return false;
        append_compact_json(out_, leaf_);
        return true;
    }

    template <class Item>
    bool optional(Item&& item) {
        auto present = read_bool(in_);
        if (!present) return false;
        if (!*present) {
            out_ += "null";
            return true;
        }
        return item();
    }

    template <class Item>
    bool array(Item&& item) {
        auto n = decode_usize(in_, "item_count (as varuint32)");
        return n && items(*n, item);
    }

    template <class Item>
    bool items(std::size_t n, Item&& item) {
        out_ += '[';
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out_ += ',';
            if (!item()) return false;
        }
        out_ += ']';
        return true;
    }

    bool variant(const abi::TypePlan& p, std::size_t depth) {
        auto tag = decode_usize(in_, "variant tag (as varuint32)");
        if (!tag || *tag >= p.variant->types.size() || *tag >= p.members.size() ||
            !p.members[*tag])
            return false;
        out_ += '[';
        append_json_string(out_, p.variant->types[*tag]);
        out_ += ',';
        if (!value(*p.members[*tag], depth + 1)) return false;
        out_ += ']';
        return true;
    }

    bool object(const abi::StructPlan& sp, std::size_t depth) {
        if (!sp.record->base.empty() || !sp.distinct_members) return false;
        out_ += '{';
        bool first = true;
        for (const abi::FieldPlan& f : sp.fields) {
            if (in_.leftover().empty()) {
                if (f.extension) continue;
                return false;
            }
            if (!f.plan) return false;
            if (!first) out_ += ',';
            first = false;
            append_json_string(out_, f.name);
            out_ += ':';
            if (!value(*f.plan, depth + 1)) return false;
        }
        out_ += '}';
        return true;
    }

    ByteStream& in_;
    std::string& out_;
    Json leaf_;  // the leaf read last
};

}  // namespace

Result<std::string, ABIError> ABI::decode_to_json_text(ByteStream& in,
                                                      std::string_view type) const {
    const std::size_t start = in.read_pos();
    const abi::TypePlan* plan = data_->find_plan(type);
    if (plan && !log::enabled(log::Level::Info)) {
        std::string text;
        text.reserve(128);
        if (TextDecoder(in, text).value(*plan, 0)) return text;
        in.rewind_to(start);
    }
    auto value = decode_variant_(in, type);
    if (!value) return std::unexpected(std::move(value.error()));
    return to_compact_json(*value);
}

}  // namespace quor
