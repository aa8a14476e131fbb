/*
 * Reads JSON text by recursive descent over a JsonScanner, building the Json directly and
 * reporting failure only as an empty result. The private Reader handles nesting: objects and
 * arrays recurse with a depth count, and every scalar goes to the scanner's string, number and
 * literal reads, which all advance one shared cursor. A document must be a single value with only
 * white space around it.
 */
#include "json_reader.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

#include "bytestream.hpp"

namespace quor::detail {

namespace {

// Depth counts containers only: the outermost object or array is depth 1, so opening a 257th
// nested level fails instead of recursing further.
constexpr int kMaxDepth = 256;

class Reader : JsonScanner {
public:
    explicit Reader(std::string_view text) : JsonScanner(text) {}

    bool document(Json& out) {
        skip_space();
        if (!value(out, 0)) return false;
        skip_space();
        // Trailing text, as in "1 2", leaves the cursor short of the end, so the whole read fails.
        return at_end();
    }

private:
    bool value(Json& out, int depth) {
        switch (peek()) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            // Anything that is not a bracket goes to scalar, which also rejects malformed starts
            // such as a stray ']'.
            default: return scalar(out);
        }
    }

    bool object(Json& out, int depth) {
        // The check comes before consuming the brace, so it is the first thing a too-deep value
        // hits.
        if (depth > kMaxDepth) return false;
        consume('{');
        out = Json::object();
        skip_space();
        if (consume('}')) return true;
        out.reserve(8);  // most objects are small: grow once, not three times
        while (true) {
            skip_space();
            std::string key;
            if (!string(key)) return false;
            skip_space();
            if (!consume(':')) return false;
            skip_space();
            Json item;
            if (!value(item, depth)) return false;
            // A repeated key keeps its first position and takes the last value.
            if (out.contains(key))
                out.set_member(std::move(key), std::move(item));
            else
                out.add_member(std::move(key), std::move(item));
            skip_space();
            if (consume(',')) continue;
            // After a member, only ',' or '}' may follow; a trailing comma as in {"a":1,} fails
            // because the next pass then needs a string key.
            return consume('}');
        }
    }

    bool array(Json& out, int depth) {
        if (depth > kMaxDepth) return false;
        consume('[');
        out = Json::array();
        skip_space();
        if (consume(']')) return true;
        out.reserve(8);
        while (true) {
            skip_space();
            Json item;
            if (!value(item, depth)) return false;
            out.push_back(std::move(item));
            skip_space();
            if (consume(',')) continue;
            return consume(']');
        }
    }
};

}  // namespace

std::optional<Json> read_json_fast(std::string_view text) {
    Json out;
    if (!Reader(text).document(out)) return std::nullopt;
    return out;
}

bool JsonScanner::literal(std::string_view word) {
    // Fails without moving the cursor; scalar has already stored the value, but a false return
    // makes the caller give up anyway.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
        return false;
    p_ += word.size();
    return true;
}

bool JsonScanner::scalar(Json& out) {
    switch (peek()) {
        case '"': {
            std::string text;
            if (!string(text)) return false;
            out = std::move(text);
            return true;
        }
        case 't': out = true; return literal("true");
        case 'f': out = false; return literal("false");
        case 'n': out = nullptr; return literal("null");
        default: return number(out);
    }
}

// Plain runs stop at a quote, a backslash, a control character or the end. Without escapes `out`
// views the input; at the first backslash the run is copied into `scratch` and escapes and runs
// alternate, e.g. a\nb gives "a", then a newline, then "b". A control character stops the run and
// then fails the closing-quote check.
bool JsonScanner::string(std::string_view& out, std::string& scratch) {
    if (!consume('"')) return false;
    auto plain = [this] {
        const char* start = p_;
        while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
        return std::string_view(start, p_);
    };
    out = plain();
    if (p_ != end_ && *p_ == '\\') {
        scratch.assign(out);
        while (p_ != end_ && *p_ == '\\') {
            // An escape needs its letter; a lone backslash at the end fails.
            if (end_ - p_ < 2) return false;
            int c = json_escaped_char(p_[1]);
            if (c < 0) return false;  // \u escapes are left to the library
            scratch += static_cast<char>(c);
            p_ += 2;
            scratch.append(plain());
        }
        out = scratch;
    }
    if (!consume('"')) return false;
    // Plain ASCII, the common case, is valid UTF-8 as it stands.
    unsigned char high = 0;
    for (char c : out) high |= static_cast<unsigned char>(c);
    if (high < 0x80) return true;
    // Only strings with a byte of 0x80 or above pay for the full UTF-8 check.
    return validate_utf8({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()}).has_value();
}

bool JsonScanner::number(Json& out) {
    const char* start = p_;
    bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    // A leading zero stands alone: in "012" only "0" is read, and the '1' left behind fails the
    // enclosing value.
    if (*p_ == '0') {
        ++p_;
    } else {
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    const char* digits_end = p_;
    bool is_float = false;
    if (p_ != end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        is_float = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        is_float = true;
    }
    if (is_float) {
        double d;
        auto [ptr, ec] = std::from_chars(start, p_, d);
        // ptr != p_ ensures the whole scanned span converted.
        if (ec != std::errc() || ptr != p_) return false;
        out = d;
        return true;
    }
    // Integers convert only the digit span; from_chars rejects overflow, so 18446744073709551616
    // gives up while -9223372036854775808 fits. "-0" becomes signed 0.
    if (negative) {
        std::int64_t v;
        auto [ptr, ec] = std::from_chars(start, digits_end, v);
        if (ec != std::errc() || ptr != digits_end) return false;
        out = v;
    } else {
        std::uint64_t v;
        auto [ptr, ec] = std::from_chars(start, digits_end, v);
        if (ec != std::errc() || ptr != digits_end) return false;
        out = v;
    }
    return true;
}

}  // namespace quor::detail
