// A JSON reader that fills ABIDefinition records directly from the text.
//
// Reading straight into the records (instead of building a JSON value first)
// keeps the 135 KB system contract document cheap to load, and lets the
// reader report what a generic value cannot: a member given twice, and the
// line and column of every problem.
#include "definition.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <format>
#include <span>

#include <emmintrin.h>

namespace quor {

namespace {

// Containers nested deeper than this inside skipped members are refused, so
// that a hostile document cannot exhaust the stack.
constexpr int kMaxDepth = 128;

// A read failure: the message and how many bytes had been consumed.
struct ReadFailure {
    // The bare message; with_position appends the line and column when the failure becomes a
    // JsonError.
    std::string message;
    // Byte offset that with_position turns into a line and column. Callers mostly pass one past
    // the offending character, so the reported column counts that character.
    std::size_t consumed;
};

// Cursor over the document text. Each read method advances pos_ past what it consumed and reports
// any problem by throwing ReadFailure, which ABIDefinition::from_json catches. depth_ counts the
// containers currently open, and scratch_ receives keys and strings that are read only to be
// dropped.
class Reader {
public:
    // keep_texts decides whether read_text stores ricardian texts and error messages or only
    // checks them.
    Reader(std::string_view text, bool keep_texts) : text_(text), keep_texts_(keep_texts) {}

    // Reports at the current position. Callers often step pos_ past the offending character first
    // so that the column includes it.
    [[noreturn]] void fail(std::string message) const { fail_at(std::move(message), pos_); }
    [[noreturn]] void fail_at(std::string message, std::size_t consumed) const {
        throw ReadFailure{std::move(message), consumed};
    }

    // Only the four JSON whitespace characters are skipped. Any other byte, including a form feed,
    // stops the skip.
    void skip_ws() noexcept {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
            ++pos_;
        }
    }

    // Returns the next significant character, or 0 at the end of the text.
    char peek() noexcept {
        skip_ws();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    [[nodiscard]] bool at_end() noexcept {
        skip_ws();
        return pos_ >= text_.size();
    }

    // Consumes `open` ('{' or '['), which the caller has peeked.
    void enter() {
        // The limit is checked before the bracket is consumed, yet the reported position already
        // counts it (pos_ + 1).
        if (++depth_ > kMaxDepth) fail_at("recursion limit exceeded", pos_ + 1);
        ++pos_;
    }
    void leave() noexcept { --depth_; }

    // Reads the separator after an element of a container closed by `close`.
    // Returns false after consuming `close`.
    bool next_element(char close, bool first) {
        // A close here ends the container: an empty one on the first call, or a finished one after
        // an element.
        char c = peek();
        if (c == close) {
            ++pos_;
            return false;
        }
        // Between elements a comma is required. On the first call the element follows the opening
        // bracket directly.
        if (!first) {
            if (c == '\0') eof(close);
            if (c != ',') {
                ++pos_;
                // Steps past the unexpected character so the column points at it.
                fail(close == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
            }
            ++pos_;
            c = peek();
            // A close right after a comma is refused, so "[1,]" fails with "trailing comma" rather
            // than ending the list.
            if (c == close) {
                ++pos_;
                fail("trailing comma");
            }
        }
        // Text that ends where an element should start is reported as EOF of the enclosing list or
        // object.
        if (c == '\0') eof(close);
        return true;
    }

    [[noreturn]] void eof(char close) const {
        fail(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
    }

    // Reads an object key and the ':' after it.
    void read_key(std::string& key) {
        // A non-string key fails with the column on its first character.
        if (peek() != '"') {
            ++pos_;
            fail("key must be a string");
        }
        read_string_raw(key);
        if (peek() != ':') {
            // Tells a text that ends after the key apart from a wrong character following it.
            if (at_end()) fail("EOF while parsing an object");
            ++pos_;
            fail("expected `:`");
        }
        ++pos_;
    }

    // Returns the description of the next value for a type error, reading
    // only as much as the description needs.
    std::string describe_next() {
        // Used only by type_error once the value is known to be well formed. The cursor is left
        // where it was.
        char c = peek();
        switch (c) {
        case '"': {
            // The string is decoded to quote it in the message, then pos_ is rewound.
            std::size_t at = pos_;
            std::string s;
            read_string_raw(s);
            pos_ = at;
            return std::format("string \"{}\"", s);
        }
        case 't': return "boolean `true`";
        case 'f': return "boolean `false`";
        case 'n': return "null";
        case '[': return "sequence";
        case '{': return "map";
        default: break;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t at = pos_;
            // The number is parsed only to print it with its kind, then pos_ is rewound.
            Number n = read_number();
            pos_ = at;
            if (n.kind == Number::Unsigned) return std::format("integer `{}`", n.u);
            if (n.kind == Number::Signed) return std::format("integer `{}`", n.i);
            return std::format("floating point `{}`", n.d);
        }
        if (c == '\0') fail("EOF while parsing a value");
        ++pos_;
        fail("expected value");
    }

    // Never returns. Throws a message such as "invalid type: integer `5`, expected a string",
    // positioned at the value's first character.
    [[noreturn]] void type_error(std::string_view expected) {
        // The position reported is the first character of the offending value.
        std::size_t at = pos_ + 1;
        // A value that is not even valid JSON is reported as such.
        std::size_t start = pos_;
        // For malformed text this throws the syntax error itself, so the type error below is built
        // only for well-formed values.
        skip_value();
        pos_ = start;
        std::string what = describe_next();
        fail_at(std::format("invalid type: {}, expected {}", what, expected), at);
    }

    void read_string(std::string& out) {
        if (peek() != '"') type_error("a string");
        read_string_raw(out);
    }

    // Reads a string that only the document keeps (ricardian texts, error
    // messages): with the same checks, but not kept when the reader is
    // asked to drop such texts.
    void read_text(std::string& out) {
        // When texts are dropped, `out` is left untouched rather than cleared, but the string is
        // still checked for escapes and UTF-8.
        if (keep_texts_) return read_string(out);
        if (peek() != '"') type_error("a string");
        skip_string_raw();
    }

    std::uint64_t read_u64() {
        char c = peek();
        // Anything other than a number, such as a quoted "5", is a type error.
        if (c != '-' && (c < '0' || c > '9')) type_error("u64");
        std::size_t at = pos_ + 1;
        Number n = read_number();
        // "-0" also lands here, because read_number marks a negative zero as Unsigned with u = 0.
        if (n.kind == Number::Unsigned) return n.u;
        // Any other negative integer is a value error, e.g. "-3" gives "invalid value: integer
        // `-3`, expected u64".
        if (n.kind == Number::Signed)
            fail_at(std::format("invalid value: integer `{}`, expected u64", n.i), at);
        // Fractions, exponents and integers too large for 64 bits all arrive as Float.
        fail_at(std::format("invalid type: floating point `{}`, expected u64", n.d), at);
    }

    Name read_name() {
        std::string text;
        read_string(text);
        // The string must also form a valid Name. Otherwise Name's own message is reported just
        // past the closing quote.
        auto name = Name::new_(text);
        if (!name) fail(name.error().message());
        return *name;
    }

    // Reads an array whose elements `read_element` reads one at a time.
    template <class T, class ReadElement>
    void read_array(std::vector<T>& out, ReadElement&& read_element) {
        // Elements are appended to `out` without clearing it, and each is default-constructed
        // before read_element fills it.
        if (peek() != '[') type_error("a sequence");
        enter();
        for (bool first = true; next_element(']', first); first = false) {
            read_element(out.emplace_back());
        }
        leave();
    }

    void read_strings(std::vector<std::string>& out) {
        read_array(out, [this](std::string& s) { read_string(s); });
    }

    // Reads and drops one value of any kind.
    void skip_value() {
        // Recursion through objects and arrays is bounded by enter's depth check.
        char c = peek();
        switch (c) {
        case '"':
            skip_string_raw();
            return;
        case '{':
            enter();
            for (bool first = true; next_element('}', first); first = false) {
                // Keys of skipped objects go to scratch_ and are discarded. Duplicate keys are not
                // checked here.
                read_key(scratch_);
                skip_value();
            }
            leave();
            return;
        case '[':
            enter();
            for (bool first = true; next_element(']', first); first = false) skip_value();
            leave();
            return;
        case 't': literal("true"); return;
        case 'f': literal("false"); return;
        case 'n': literal("null"); return;
        // fail never returns, so this case does not fall through to default.
        case '\0': fail("EOF while parsing a value");
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                (void)read_number();
                return;
            }
            ++pos_;
            fail("expected value");
        }
    }

    std::size_t pos() const noexcept { return pos_; }

private:
    // Only the field named by kind holds the value. The other two stay zero.
    struct Number {
        enum Kind { Unsigned, Signed, Float } kind;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double d = 0;
    };

    void literal(std::string_view word) {
        // Fails with "expected ident" on the first mismatching character ("trux") or with EOF when
        // the text ends early ("tru").
        for (char expected : word) {
            if (pos_ >= text_.size()) fail("EOF while parsing a value");
            if (text_[pos_++] != expected) fail("expected ident");
        }
    }

    // Reads a JSON number at the current position (the caller has seen '-'
    // or a digit).
    Number read_number() {
        // Follows the JSON grammar: no leading zeros, and a fraction or exponent must contain at
        // least one digit.
        std::size_t start = pos_;
        bool negative = text_[pos_] == '-';
        if (negative) ++pos_;
        auto digits = [this] {
            std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            return pos_ - from;
        };
        if (pos_ >= text_.size()) fail("EOF while parsing a value");
        // A leading zero must stand alone, so "01" fails while "0", "0.5" and "0e1" pass.
        if (text_[pos_] == '0') {
            ++pos_;
            if (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
                fail("invalid number");
            }
        } else if (digits() == 0) {
            ++pos_;
            fail("invalid number");
        }
        bool is_float = false;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            is_float = true;
            if (digits() == 0) {
                if (pos_ >= text_.size()) fail("EOF while parsing a value");
                ++pos_;
                fail("invalid number");
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            is_float = true;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (digits() == 0) {
                if (pos_ >= text_.size()) fail("EOF while parsing a value");
                ++pos_;
                fail("invalid number");
            }
        }
        // The range includes the minus sign, so from_chars parses the sign itself.
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        Number n{Number::Float};
        if (!is_float) {
            if (negative) {
                if (std::from_chars(first, last, n.i).ec == std::errc{}) {
                    // A negative zero is reported as Unsigned (u stays 0), so "-0" reads like "0".
                    n.kind = n.i == 0 ? Number::Unsigned : Number::Signed;
                    return n;
                }
            } else if (std::from_chars(first, last, n.u).ec == std::errc{}) {
                n.kind = Number::Unsigned;
                return n;
            }
        }
        // Integers beyond 64 bits are read as floating point numbers.
        std::from_chars(first, last, n.d);
        return n;
    }

    static int hex_digit(char c) noexcept {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Builds the value most significant digit first, e.g. "00e9" gives 0xe9. A non-hex digit fails
    // with "invalid escape".
    std::uint32_t read_hex4() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= text_.size()) fail("EOF while parsing a string");
            int d = hex_digit(text_[pos_++]);
            if (d < 0) fail("invalid escape");
            v = v << 4 | static_cast<std::uint32_t>(d);
        }
        return v;
    }

    // Encodes one code point in one to four bytes, e.g. 0xe9 becomes 0xc3 0xa9. Callers pass only
    // values up to 0x10ffff that are not surrogates.
    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }

    // Reads a string whose opening quote is at the current position.
    void read_string_raw(std::string& out) { scan_string<true>(out); }
    // Reads a string the same way (with the same checks and failures) but
    // keeps nothing of it.
    void skip_string_raw() { scan_string<false>(scratch_); }

    // With Keep false nothing is written to `out`, so scratch_ may be passed without being
    // cleared.
    template <bool Keep>
    void scan_string(std::string& out) {
        if constexpr (Keep) out.clear();
        // begin is the offset just after the opening quote.
        std::size_t begin = ++pos_;
        std::size_t first_non_ascii = 0;  // 0: none met
        bool non_ascii = false;
        const std::size_t n = text_.size();
        for (;;) {
            // run marks the start of the unescaped chunk, which is copied in one append once a
            // special character stops it.
            std::size_t run = pos_;
            // Skip sixteen characters at a time up to a quote, a backslash
            // or a control character. Bytes above 0x7f (UTF-8 sequences) do
            // not stop the run: the first is noted, and the text from there
            // is validated in bulk once the string ends.
            const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                          below_space = _mm_set1_epi8(0x1f);
            // The block loop only runs while sixteen whole bytes remain. The tail is handled byte
            // by byte below.
            while (pos_ + 16 <= n) {
                __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + pos_));
                // min_epu8(x, 0x1f) equals x exactly for bytes 0x00 to 0x1f, so the third compare
                // flags control characters.
                __m128i special = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                    _mm_cmpeq_epi8(_mm_min_epu8(x, below_space), x));
                // Any special byte ends the block scan, and the byte loop below then finds its
                // exact position.
                if (_mm_movemask_epi8(special)) break;
                // movemask of the raw bytes collects their high bits, which are set only for bytes
                // of 0x80 and above.
                if (_mm_movemask_epi8(x) && !non_ascii) {
                    non_ascii = true;
                    first_non_ascii = pos_;
                }
                pos_ += 16;
            }
            while (pos_ < n) {
                auto c = static_cast<unsigned char>(text_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                if (c >= 0x80 && !non_ascii) {
                    non_ascii = true;
                    first_non_ascii = pos_;
                }
                ++pos_;
            }
            // Copies the chunk before the stopping character. At the end of the text this happens
            // just before the EOF failure.
            if constexpr (Keep) out.append(text_.data() + run, pos_ - run);
            if (pos_ >= n) fail("EOF while parsing a string");
            char c = text_[pos_++];
            if (c == '"') break;
            // After a quote, only a backslash is allowed to stop the scan. Any other stop is a raw
            // control character.
            if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (pos_ >= n) fail("EOF while parsing a string");
            char letter = text_[pos_++];
            // A letter for which json_escaped_char gives a non-negative result is appended as that
            // single byte.
            if (int c = json_escaped_char(letter); c >= 0) {
                if constexpr (Keep) out += static_cast<char>(c);
                continue;
            }
            switch (letter) {
            case 'u': {
                std::uint32_t cp = read_hex4();
                // A code point from 0xdc00 to 0xdfff on its own fails.
                if (cp >= 0xdc00 && cp <= 0xdfff) fail("lone leading surrogate in hex escape");
                if (cp >= 0xd800 && cp <= 0xdbff) {
                    if (pos_ + 1 >= n || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                        if (pos_ + 1 >= n) fail("EOF while parsing a string");
                        fail("unexpected end of hex escape");
                    }
                    pos_ += 2;
                    std::uint32_t low = read_hex4();
                    if (low < 0xdc00 || low > 0xdfff) fail("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                }
                if constexpr (Keep) append_utf8(out, cp);
                // This leaves only the switch. The outer loop continues with the next chunk.
                break;
            }
            default: fail("invalid escape");
            }
        }
        // Checks the raw bytes from the first non-ASCII byte up to, but not including, the closing
        // quote. Escapes in that range are plain ASCII text. A failure is reported at the first
        // character of the string's content.
        if (non_ascii && !valid_utf8(first_non_ascii, pos_ - 1))
            fail_at("invalid unicode code point", begin + 1);
    }

    // True when the raw bytes [from, to) of the text are valid UTF-8. Runs of
    // ASCII are skipped eight bytes at a time; each multi-byte sequence is
    // checked on its own.
    bool valid_utf8(std::size_t from, std::size_t to) const {
        std::size_t i = from;
        while (i < to) {
            while (i + 8 <= to) {
                std::uint64_t x;
                std::memcpy(&x, text_.data() + i, 8);
                // Any byte with its high bit set ends the eight-byte skip.
                if (x & 0x8080808080808080) break;
                i += 8;
            }
            if (i >= to) break;
            auto b = static_cast<unsigned char>(text_[i]);
            if (b < 0x80) {
                ++i;
                continue;
            }
            // The sequence length comes from the lead byte alone. Every other byte of 0x80 or
            // above is treated as a two-byte lead.
            std::size_t len = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
            // A sequence cut off by the end of the range is handed over shortened rather than read
            // past `to`.
            len = std::min(len, to - i);
            if (!validate_utf8({reinterpret_cast<const std::uint8_t*>(text_.data() + i), len}))
                return false;
            i += len;
        }
        return true;
    }

    // Not owned: the text must outlive the Reader.
    std::string_view text_;
    bool keep_texts_;
    // Byte offset of the next unread character. Failures report it, or one past it, as the
    // consumed count.
    std::size_t pos_ = 0;
    // Number of containers currently open, compared against kMaxDepth in enter.
    int depth_ = 0;
    std::string scratch_;
};

// How one member of a record is read.
template <class Rec>
struct Member {
    std::string_view name;
    bool required;
    // Filled from a captureless lambda (see QUOR_MEMBER), which converts to this function pointer.
    void (*read)(Reader&, Rec&);
};

// Reads a record given as an object (members by name, in any order) or as an
// array (members by position).
template <class Rec, std::size_t N>
void read_record(Reader& r, Rec& rec, std::string_view record_name,
                 const std::array<Member<Rec>, N>& members) {
    // `seen` below keeps one bit per member in a 64-bit mask.
    static_assert(N <= 64);
    char c = r.peek();
    if (c == '{') {
        r.enter();
        std::uint64_t seen = 0;
        std::string key;
        for (bool first = true; r.next_element('}', first); first = false) {
            // Points just past the key's opening quote, so a duplicate error names the column of
            // the key itself.
            std::size_t key_at = r.pos() + 1;
            r.read_key(key);
            std::size_t i = 0;
            while (i < N && members[i].name != key) ++i;
            // Members not in the table are skipped whole, with full syntax checks.
            if (i == N) {
                r.skip_value();
                continue;
            }
            // A member given twice fails instead of overwriting the first value.
            if (seen & (std::uint64_t{1} << i))
                r.fail_at(std::format("duplicate field `{}`", members[i].name), key_at);
            seen |= std::uint64_t{1} << i;
            members[i].read(r, rec);
        }
        r.leave();
        // Required members are checked only after the closing brace, so the error is reported past
        // it.
        for (std::size_t i = 0; i < N; ++i)
            if (members[i].required && !(seen & (std::uint64_t{1} << i)))
                r.fail(std::format("missing field `{}`", members[i].name));
        return;
    }
    if (c == '[') {
        r.enter();
        std::size_t count = 0;
        for (bool first = true; r.next_element(']', first); first = false) {
            // Extra elements fail, e.g. a Field given as ["a","b","c"] gives "invalid length 3,
            // expected fewer elements in array".
            if (count == N)
                r.fail(std::format("invalid length {}, expected fewer elements in array", N + 1));
            members[count++].read(r, rec);
        }
        r.leave();
        // Missing positions are allowed only when all of them are optional. A Struct given as
        // ["s"] fails because `fields` (position 2) is required, even though `base` is optional.
        for (std::size_t i = count; i < N; ++i)
            if (members[i].required)
                r.fail(std::format("invalid length {}, expected struct {} with {} elements", count,
                                   record_name, N));
        return;
    }
    // Any other value, a string for example, is a type error naming the record.
    r.type_error(std::format("struct {}", record_name));
}

// #member makes the JSON key the same as the C++ field name. `body` is the lambda body, with `r`
// as the reader and `x` as the record.
#define QUOR_MEMBER(Rec, member, required, body) \
    Member<Rec> { #member, required, [](Reader& r, Rec& x) body }

// In this and each table below, the order of entries is also the position order for the array
// form.
const std::array<Member<abi::TypeDef>, 2> kTypeDef = {
    QUOR_MEMBER(abi::TypeDef, new_type_name, true, { r.read_string(x.new_type_name); }),
    QUOR_MEMBER(abi::TypeDef, type, true, { r.read_string(x.type); }),
};
const std::array<Member<abi::Field>, 2> kField = {
    QUOR_MEMBER(abi::Field, name, true, { r.read_string(x.name); }),
    QUOR_MEMBER(abi::Field, type, true, { r.read_string(x.type); }),
};
// An absent base leaves x.base as default-constructed.
const std::array<Member<abi::Struct>, 3> kStruct = {
    QUOR_MEMBER(abi::Struct, name, true, { r.read_string(x.name); }),
    QUOR_MEMBER(abi::Struct, base, false, { r.read_string(x.base); }),
    QUOR_MEMBER(abi::Struct, fields, true, {
        r.read_array(x.fields, [&r](abi::Field& f) { read_record(r, f, "Field", kField); });
    }),
};
// The ricardian text is read with read_text, so it may be checked and then dropped.
const std::array<Member<abi::Action>, 3> kAction = {
    QUOR_MEMBER(abi::Action, name, true, { x.name = r.read_name(); }),
    QUOR_MEMBER(abi::Action, type, true, { r.read_string(x.type); }),
    QUOR_MEMBER(abi::Action, ricardian_contract, false, { r.read_text(x.ricardian_contract); }),
};
const std::array<Member<abi::Table>, 5> kTable = {
    QUOR_MEMBER(abi::Table, name, true, { x.name = r.read_name(); }),
    QUOR_MEMBER(abi::Table, type, true, { r.read_string(x.type); }),
    QUOR_MEMBER(abi::Table, index_type, false, { r.read_string(x.index_type); }),
    QUOR_MEMBER(abi::Table, key_names, true, { r.read_strings(x.key_names); }),
    QUOR_MEMBER(abi::Table, key_types, false, { r.read_strings(x.key_types); }),
};
const std::array<Member<abi::ClausePair>, 2> kClausePair = {
    QUOR_MEMBER(abi::ClausePair, id, true, { r.read_string(x.id); }),
    QUOR_MEMBER(abi::ClausePair, body, true, { r.read_text(x.body); }),
};
// error_code must be a non-negative integer that fits in 64 bits. A quoted number is a type error.
const std::array<Member<abi::ErrorMessage>, 2> kErrorMessage = {
    QUOR_MEMBER(abi::ErrorMessage, error_code, true, { x.error_code = r.read_u64(); }),
    QUOR_MEMBER(abi::ErrorMessage, error_msg, true, { r.read_text(x.error_msg); }),
};
const std::array<Member<abi::Variant>, 2> kVariant = {
    QUOR_MEMBER(abi::Variant, name, true, { r.read_string(x.name); }),
    QUOR_MEMBER(abi::Variant, types, false, { r.read_strings(x.types); }),
};
const std::array<Member<abi::ActionResult>, 2> kActionResult = {
    QUOR_MEMBER(abi::ActionResult, name, true, { x.name = r.read_name(); }),
    QUOR_MEMBER(abi::ActionResult, result_type, true, { r.read_string(x.result_type); }),
};

template <class Rec, std::size_t N>
void read_records(Reader& r, std::vector<Rec>& out, std::string_view record_name,
                  const std::array<Member<Rec>, N>& members) {
    r.read_array(out, [&](Rec& rec) { read_record(r, rec, record_name, members); });
}

// Only version is required. Lists that are left out stay empty.
const std::array<Member<ABIDefinition>, 9> kDefinition = {
    QUOR_MEMBER(ABIDefinition, version, true, { r.read_string(x.version); }),
    QUOR_MEMBER(ABIDefinition, types, false, { read_records(r, x.types, "TypeDef", kTypeDef); }),
    QUOR_MEMBER(ABIDefinition, structs, false, { read_records(r, x.structs, "Struct", kStruct); }),
    QUOR_MEMBER(ABIDefinition, actions, false, { read_records(r, x.actions, "Action", kAction); }),
    QUOR_MEMBER(ABIDefinition, tables, false, { read_records(r, x.tables, "Table", kTable); }),
    QUOR_MEMBER(ABIDefinition, ricardian_clauses, false,
                { read_records(r, x.ricardian_clauses, "ClausePair", kClausePair); }),
    QUOR_MEMBER(ABIDefinition, error_messages, false,
                { read_records(r, x.error_messages, "ErrorMessage", kErrorMessage); }),
    QUOR_MEMBER(ABIDefinition, variants, false,
                { read_records(r, x.variants, "Variant", kVariant); }),
    QUOR_MEMBER(ABIDefinition, action_results, false,
                { read_records(r, x.action_results, "ActionResult", kActionResult); }),
};

#undef QUOR_MEMBER

// Returns "{message} at line {} column {}" for a failure after `consumed` bytes.
std::string with_position(std::string_view text, const ReadFailure& failure) {
    // The clamp keeps a position one past the end of the text inside it.
    std::size_t consumed = std::min(failure.consumed, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < consumed; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return std::format("{} at line {} column {}", failure.message, line, consumed - line_start);
}

}  // namespace

Result<ABIDefinition, ABIError> ABIDefinition::from_json(std::string_view text, bool keep_texts) {
    Reader r(text, keep_texts);
    try {
        ABIDefinition def;
        // The document itself may also be given as an array of the nine members by position.
        read_record(r, def, "ABIDefinition", kDefinition);
        // Only whitespace may follow the top-level record.
        if (!r.at_end()) r.fail_at("trailing characters", r.pos() + 1);
        return def;
    } catch (const ReadFailure& failure) {
        // Every ReadFailure thrown by the reader ends up here as a JsonError, with the line and
        // column added.
        return std::unexpected(
            ABIError(abi_error::JsonError{JsonParseError(with_position(text, failure))}));
    }
}

}  // namespace quor
