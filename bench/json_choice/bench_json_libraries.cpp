// Build (Debian sid, with nlohmann-json3-dev libyyjson-dev libboost-json-dev rapidjson-dev libsimdjson-dev libbenchmark-dev):
//   g++ -std=c++23 -O2 -DNDEBUG bench_json_libraries.cpp -o bench_json_libraries -lbenchmark -lpthread -lboost_json -lyyjson -lsimdjson
// Run from the repository root (reads src/abi/data/core.vaulta.json, or the file named by JSON_BENCH_DOC): ./bench_json_libraries --benchmark_min_time=0.2s
//
// Compares the JSON libraries that could serve as the value type: parse speed
// of a small action argument object and of a ~20 KB ABI document, build and
// write speed of that small object, size of one value and heap bytes of the
// small object, and whether each library keeps member order and number kinds.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <yyjson.h>
#include <boost/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <print>
#include <sstream>
#include <string>
#include <string_view>

// ---------------------------------------------------------------------------
// Heap accounting. Plain operator new keeps a 16-byte header with the size so
// the live byte count is exact; malloc-based libraries get counting allocators
// of their own below.

namespace heap {
// Net bytes currently held through the accounting: allocate adds, release subtracts and reallocate
// applies the difference.
inline std::size_t live_bytes = 0;
// Count of allocation calls, never decremented; each reallocate counts as one.
inline std::size_t allocations = 0;

// Takes 16 extra bytes, stores the requested size in the first word and returns the address just
// past that header; a 16-byte offset keeps the returned pointer as aligned as malloc's.
inline void* allocate(std::size_t n) {
    auto* p = static_cast<unsigned char*>(std::malloc(n + 16));
    // A null malloc becomes std::bad_alloc, which the nothrow forms below catch.
    if (p == nullptr) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(p) = n;
    live_bytes += n;
    ++allocations;
    return p + 16;
}
// Null is a no-op, as with free; otherwise it steps back over the header to read the recorded size
// before freeing the whole block.
inline void release(void* q) noexcept {
    if (q == nullptr) return;
    auto* p = static_cast<unsigned char*>(q) - 16;
    live_bytes -= *reinterpret_cast<std::size_t*>(p);
    std::free(p);
}
// A null pointer behaves as a fresh allocate, as with realloc.
inline void* reallocate(void* q, std::size_t n) {
    if (q == nullptr) return allocate(n);
    auto* p = static_cast<unsigned char*>(q) - 16;
    std::size_t old = *reinterpret_cast<std::size_t*>(p);
    auto* r = static_cast<unsigned char*>(std::realloc(p, n + 16));
    // On failure it returns null with the old block and the counters untouched, since realloc
    // leaves the old block valid.
    if (r == nullptr) return nullptr;
    *reinterpret_cast<std::size_t*>(r) = n;
    // Live bytes move by the size change: growing a 100-byte block to 160 adds 60.
    live_bytes = live_bytes - old + n;
    ++allocations;
    return r + 16;
}

// Snapshots both counters when built; bytes() and allocs() report the change since then, so a
// Probe opened just before a parse measures what that parse leaves on the heap.
struct Probe {
    std::size_t bytes0 = live_bytes;
    std::size_t allocs0 = allocations;
    // Net bytes: a temporary allocated and freed after the probe counts zero, and freeing older
    // memory can lower the figure.
    [[nodiscard]] std::size_t bytes() const { return live_bytes - bytes0; }
    [[nodiscard]] std::size_t allocs() const { return allocations - allocs0; }
};
}  // namespace heap

// Every form of global new and delete goes through heap, so any library that allocates with new is
// counted; libraries that call malloc themselves get the counting allocators below.
void* operator new(std::size_t n) { return heap::allocate(n); }
void* operator new[](std::size_t n) { return heap::allocate(n); }
// The nothrow forms turn bad_alloc into a null return.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try { return heap::allocate(n); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try { return heap::allocate(n); } catch (...) { return nullptr; }
}
// The sized and nothrow deletes ignore their extra argument, since the header already records the
// size.
void operator delete(void* p) noexcept { heap::release(p); }
void operator delete[](void* p) noexcept { heap::release(p); }
void operator delete(void* p, std::size_t) noexcept { heap::release(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap::release(p); }

// yyjson allocator that goes through the same accounting.
static void* yy_malloc(void*, std::size_t n) { return heap::allocate(n); }
// yyjson also passes the old size, which is not needed because the header holds it.
static void* yy_realloc(void*, void* p, std::size_t, std::size_t n) { return heap::reallocate(p, n); }
static void yy_free(void*, void* p) { heap::release(p); }
// Malloc, realloc and free functions plus a null context pointer.
static const yyjson_alc yy_counting = {yy_malloc, yy_realloc, yy_free, nullptr};

// RapidJSON base allocator that goes through the same accounting.
struct RjCounting {
    // Tells RapidJSON that Free must be called, so pool chunks go back through release and the
    // live byte count falls.
    static const bool kNeedFree = true;
    // A zero-byte request returns null without touching the counters.
    void* Malloc(std::size_t n) { return n ? heap::allocate(n) : nullptr; }
    void* Realloc(void* p, std::size_t, std::size_t n) {
        // A resize to zero frees the block and returns null.
        if (n == 0) { heap::release(p); return nullptr; }
        return heap::reallocate(p, n);
    }
    // Static because RapidJSON calls Free on the allocator type, without an instance.
    static void Free(void* p) { heap::release(p); }
};
using RjPool = rapidjson::MemoryPoolAllocator<RjCounting>;
using RjDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, RjPool, RjCounting>;
using RjValue = rapidjson::GenericValue<rapidjson::UTF8<>, RjPool>;
constexpr unsigned kRjParse = rapidjson::kParseFullPrecisionFlag;  // default mode may be off by a few ulps

using OrderedJson = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// Inputs.

const std::string kTransfer = R"({"from":"alice","to":"bob","quantity":"1.0000 EOS","memo":"hi"})";

// Read on the first call and kept for the rest of the process. JSON_BENCH_DOC overrides the
// default path, and an unreadable file prints a message and ends the program with status 1.
const std::string& document_text() {
    static const std::string text = [] {
        const char* path = std::getenv("JSON_BENCH_DOC");
        std::ifstream in(path ? path : "src/abi/data/core.vaulta.json", std::ios::binary);
        if (!in) {
            std::println(stderr, "cannot read the document; set JSON_BENCH_DOC");
            std::exit(1);
        }
        // Reads the whole file into a string; binary mode keeps the bytes unchanged.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return text;
}

// simdjson needs padded input, so both padded copies are built once on the first call. The choice
// is by address: only the kTransfer object itself maps to the transfer copy, and any other string
// gets the document copy.
const simdjson::padded_string& padded(const std::string& s) {
    static const simdjson::padded_string transfer(kTransfer);
    static const simdjson::padded_string document(document_text());
    return &s == &kTransfer ? transfer : document;
}

// ---------------------------------------------------------------------------
// (a), (b) Parse.

static void parse_nlohmann(benchmark::State& state, const std::string* text) {
    for (auto _ : state) {
        // ordered_json keeps members in insertion order, the nlohmann type that can meet the order
        // requirement.
        auto v = OrderedJson::parse(*text);
        benchmark::DoNotOptimize(v);
    }
    // Throughput is over the input length, the same formula in every parse benchmark, so
    // bytes-per-second figures compare across libraries.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

static void parse_yyjson(benchmark::State& state, const std::string* text) {
    for (auto _ : state) {
        // The immutable document is freed inside the loop, so freeing is part of the timed cost.
        yyjson_doc* d = yyjson_read(text->data(), text->size(), 0);
        benchmark::DoNotOptimize(d);
        yyjson_doc_free(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

static void parse_yyjson_mutable(benchmark::State& state, const std::string* text) {
    for (auto _ : state) {
        yyjson_doc* d = yyjson_read(text->data(), text->size(), 0);
        // Adds a copy into a mutable document, the form yyjson needs for changing values; both
        // documents are freed in the loop.
        yyjson_mut_doc* m = yyjson_doc_mut_copy(d, nullptr);
        benchmark::DoNotOptimize(m);
        yyjson_doc_free(d);
        yyjson_mut_doc_free(m);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

static void parse_boost(benchmark::State& state, const std::string* text) {
    for (auto _ : state) {
        boost::json::value v = boost::json::parse(*text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

static void parse_rapidjson(benchmark::State& state, const std::string* text) {
    for (auto _ : state) {
        // A new document each iteration, so its pool and parse stack are allocated every time,
        // unlike the simdjson parsers kept across iterations.
        RjDocument d;
        d.Parse<kRjParse>(text->data(), text->size());
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

// simdjson reuses one parser (its intended use); the result is a read-only
// view into the parser, valid until the next parse.
static void parse_simdjson_dom(benchmark::State& state, const std::string* text) {
    const auto& input = padded(*text);
    // Built before the loop; each iteration drops e before the next parse replaces it.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element e = parser.parse(input).value();
        benchmark::DoNotOptimize(e);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

// On-demand parsing does nothing until values are read, so every value is visited.
static std::size_t walk(simdjson::ondemand::value v) {
    using simdjson::ondemand::json_type;
    // Counts every value visited, this one included; for example {"a":[1,2]} gives 4: the object,
    // the array and two numbers.
    std::size_t n = 1;
    switch (v.type().value()) {
    case json_type::object:
        for (auto field : v.get_object().value()) {
            // Keys are unescaped and every scalar is read, so on-demand parsing does the work a
            // DOM parser does up front.
            benchmark::DoNotOptimize(field.unescaped_key().value());
            n += walk(field.value().value());
        }
        break;
    case json_type::array:
        for (auto item : v.get_array().value()) n += walk(item.value());
        break;
    case json_type::string: benchmark::DoNotOptimize(v.get_string().value()); break;
    case json_type::number: benchmark::DoNotOptimize(v.get_number().value()); break;
    case json_type::boolean: benchmark::DoNotOptimize(v.get_bool().value()); break;
    // Null and any other kind count as a value but need no read.
    default: break;
    }
    return n;
}

static void parse_simdjson_ondemand(benchmark::State& state, const std::string* text) {
    const auto& input = padded(*text);
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        // The document is only indexed here; its values are read by walk.
        auto doc = parser.iterate(input).value();
        // The count is kept live so the walk cannot be removed.
        benchmark::DoNotOptimize(walk(doc.get_value().value()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

// ---------------------------------------------------------------------------
// (c) Build the transfer object from scratch and write compact text.

static OrderedJson build_nlohmann() {
    // The same four members and values as kTransfer, in the same order.
    OrderedJson j = OrderedJson::object();
    j["from"] = "alice";
    j["to"] = "bob";
    j["quantity"] = "1.0000 EOS";
    j["memo"] = "hi";
    return j;
}

static yyjson_mut_doc* build_yyjson(const yyjson_alc* alc) {
    // A null allocator selects yyjson's default; report passes yy_counting so the build is
    // counted.
    yyjson_mut_doc* d = yyjson_mut_doc_new(alc);
    yyjson_mut_val* o = yyjson_mut_obj(d);
    yyjson_mut_doc_set_root(d, o);
    // strcpy copies every key and value into the document rather than pointing at the literals, as
    // a builder fed runtime strings would.
    yyjson_mut_obj_add(o, yyjson_mut_strcpy(d, "from"), yyjson_mut_strcpy(d, "alice"));
    yyjson_mut_obj_add(o, yyjson_mut_strcpy(d, "to"), yyjson_mut_strcpy(d, "bob"));
    yyjson_mut_obj_add(o, yyjson_mut_strcpy(d, "quantity"), yyjson_mut_strcpy(d, "1.0000 EOS"));
    yyjson_mut_obj_add(o, yyjson_mut_strcpy(d, "memo"), yyjson_mut_strcpy(d, "hi"));
    return d;
}

static boost::json::value build_boost() {
    // Created as an object; each emplace adds a member holding a copy of its string.
    boost::json::value v(boost::json::object_kind);
    auto& o = v.get_object();
    o.emplace("from", "alice");
    o.emplace("to", "bob");
    o.emplace("quantity", "1.0000 EOS");
    o.emplace("memo", "hi");
    return v;
}

static void build_rapidjson(RjDocument& d) {
    auto& a = d.GetAllocator();
    // SetObject, then AddMember with strings copied through d's allocator, so all storage comes
    // from d's pool.
    d.SetObject();
    d.AddMember(RjValue("from", a), RjValue("alice", a), a);
    d.AddMember(RjValue("to", a), RjValue("bob", a), a);
    d.AddMember(RjValue("quantity", a), RjValue("1.0000 EOS", a), a);
    d.AddMember(RjValue("memo", a), RjValue("hi", a), a);
}

static std::string write_rapidjson(const RjValue& v) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    v.Accept(w);
    // Copies the buffer into a std::string so each write helper returns the same type.
    return {sb.GetString(), sb.GetSize()};
}

static std::string write_yyjson(yyjson_mut_doc* d) {
    std::size_t len = 0;
    // The text is allocated by yyjson's default allocator, so it is copied out and then released
    // with std::free.
    char* s = yyjson_mut_write(d, 0, &len);
    std::string out(s, len);
    std::free(s);
    return out;
}

static void build_write_nlohmann(benchmark::State& state) {
    for (auto _ : state) {
        std::string s = build_nlohmann().dump();
        benchmark::DoNotOptimize(s);
    }
}

static void build_write_yyjson(benchmark::State& state) {
    for (auto _ : state) {
        // yyjson uses its default malloc allocator here, while the other libraries allocate
        // through heap::allocate.
        yyjson_mut_doc* d = build_yyjson(nullptr);
        std::string s = write_yyjson(d);
        benchmark::DoNotOptimize(s);
        yyjson_mut_doc_free(d);
    }
}

static void build_write_boost(benchmark::State& state) {
    for (auto _ : state) {
        // Serializes the freshly built object to compact text.
        std::string s = boost::json::serialize(build_boost());
        benchmark::DoNotOptimize(s);
    }
}

static void build_write_rapidjson(benchmark::State& state) {
    for (auto _ : state) {
        // The document and its pool are created and destroyed within each iteration.
        RjDocument d;
        build_rapidjson(d);
        std::string s = write_rapidjson(d);
        benchmark::DoNotOptimize(s);
    }
}

// Parse the transfer text, change the memo, write it back: the usual round trip.
static void roundtrip_nlohmann(benchmark::State& state) {
    for (auto _ : state) {
        auto v = OrderedJson::parse(kTransfer);
        // operator[] on an existing key replaces the memo in place, so member order is unchanged.
        v["memo"] = "changed";
        std::string s = v.dump();
        benchmark::DoNotOptimize(s);
    }
}

static void roundtrip_boost(benchmark::State& state) {
    for (auto _ : state) {
        auto v = boost::json::parse(kTransfer);
        // Indexing the object replaces the existing memo member.
        v.as_object()["memo"] = "changed";
        std::string s = boost::json::serialize(v);
        benchmark::DoNotOptimize(s);
    }
}

// Each case gets a pointer to its text, so padded() can tell the transfer from the document by
// address.
BENCHMARK_CAPTURE(parse_nlohmann, transfer, &kTransfer);
BENCHMARK_CAPTURE(parse_yyjson, transfer, &kTransfer);
BENCHMARK_CAPTURE(parse_yyjson_mutable, transfer, &kTransfer);
BENCHMARK_CAPTURE(parse_boost, transfer, &kTransfer);
BENCHMARK_CAPTURE(parse_rapidjson, transfer, &kTransfer);
BENCHMARK_CAPTURE(parse_simdjson_dom, transfer, &kTransfer);
BENCHMARK_CAPTURE(parse_simdjson_ondemand, transfer, &kTransfer);
// The document cases all point at the single cached string from document_text.
BENCHMARK_CAPTURE(parse_nlohmann, abi_20k, &document_text());
BENCHMARK_CAPTURE(parse_yyjson, abi_20k, &document_text());
BENCHMARK_CAPTURE(parse_yyjson_mutable, abi_20k, &document_text());
BENCHMARK_CAPTURE(parse_boost, abi_20k, &document_text());
BENCHMARK_CAPTURE(parse_rapidjson, abi_20k, &document_text());
BENCHMARK_CAPTURE(parse_simdjson_dom, abi_20k, &document_text());
BENCHMARK_CAPTURE(parse_simdjson_ondemand, abi_20k, &document_text());
BENCHMARK(build_write_nlohmann);
BENCHMARK(build_write_yyjson);
BENCHMARK(build_write_boost);
BENCHMARK(build_write_rapidjson);
BENCHMARK(roundtrip_nlohmann);
BENCHMARK(roundtrip_boost);

// ---------------------------------------------------------------------------
// (d) Memory, and the hard requirements: member order and exact number kinds.

// Out-of-order keys, the integer extremes, a double, and a nested object.
const std::string kKinds =
    R"({"z":18446744073709551615,"a":-9223372036854775808,"m":-1,"b":9223372036854775808,"d":0.1,"e":1e300,"o":{"y":1,"x":2}})";

// One library's result against kKinds; each flag is true only if that check passed.
struct Kinds {
    bool order = false;      // first two keys read back as "z", "a"; nested "y","x"
    bool u64 = false;        // 18446744073709551615 as an exact unsigned 64-bit value
    bool i64 = false;        // -9223372036854775808 and -1 as signed 64-bit values
    bool dbl = false;        // 0.1 and 1e300 as doubles
    std::string text;        // the text written back
};

static Kinds kinds_nlohmann() {
    auto v = OrderedJson::parse(kKinds);
    Kinds k;
    // The first two top-level keys and the first nested key must come back in text order; a
    // library that sorts keys would return a first.
    k.order = v.begin().key() == "z" && std::next(v.begin()).key() == "a" && v["o"].begin().key() == "y";
    // b is 2^63, one past INT64_MAX, so it is exact only as an unsigned value.
    k.u64 = v["z"].is_number_unsigned() && v["z"].get<std::uint64_t>() == UINT64_MAX &&
            v["b"].is_number_unsigned() && v["b"].get<std::uint64_t>() == 9223372036854775808ULL;
    // a is INT64_MIN and m is -1; both must stay signed integers, not unsigned or double.
    k.i64 = v["a"].is_number_integer() && !v["a"].is_number_unsigned() && v["a"].get<std::int64_t>() == INT64_MIN &&
            v["m"].get<std::int64_t>() == -1 && !v["m"].is_number_unsigned();
    // Exact comparison with the literals: a result off by one ulp fails.
    k.dbl = v["d"].is_number_float() && v["d"].get<double>() == 0.1 && v["e"].get<double>() == 1e300;
    // print_kinds compares this text with kKinds byte for byte.
    k.text = v.dump();
    return k;
}

static Kinds kinds_yyjson() {
    yyjson_doc* d = yyjson_read(kKinds.data(), kKinds.size(), 0);
    yyjson_mut_doc* m = yyjson_doc_mut_copy(d, nullptr);
    yyjson_mut_val* r = yyjson_mut_doc_get_root(m);
    // Looks up a key in the mutable root; every call searches again.
    auto get = [&](const char* key) { return yyjson_mut_obj_get(r, key); };
    Kinds k;
    // The iterator yields keys in stored order; the first two of the root and the first of o are
    // read.
    yyjson_mut_obj_iter it = yyjson_mut_obj_iter_with(r);
    const char* k1 = yyjson_mut_get_str(yyjson_mut_obj_iter_next(&it));
    const char* k2 = yyjson_mut_get_str(yyjson_mut_obj_iter_next(&it));
    yyjson_mut_obj_iter it2 = yyjson_mut_obj_iter_with(get("o"));
    const char* k3 = yyjson_mut_get_str(yyjson_mut_obj_iter_next(&it2));
    k.order = std::string_view(k1) == "z" && std::string_view(k2) == "a" && std::string_view(k3) == "y";
    // For b only the unsigned kind is checked, not its value.
    k.u64 = yyjson_mut_is_uint(get("z")) && yyjson_mut_get_uint(get("z")) == UINT64_MAX && yyjson_mut_is_uint(get("b"));
    k.i64 = yyjson_mut_is_sint(get("a")) && yyjson_mut_get_sint(get("a")) == INT64_MIN &&
            yyjson_mut_is_sint(get("m")) && yyjson_mut_get_sint(get("m")) == -1;
    k.dbl = yyjson_mut_is_real(get("d")) && yyjson_mut_get_real(get("d")) == 0.1 && yyjson_mut_get_real(get("e")) == 1e300;
    // The mutable copy is written, then freed before the immutable document it came from.
    k.text = write_yyjson(m);
    yyjson_mut_doc_free(m);
    yyjson_doc_free(d);
    return k;
}

static Kinds kinds_boost() {
    auto v = boost::json::parse(kKinds);
    auto& o = v.as_object();
    Kinds k;
    // begin and next give the first two members in stored order, and the nested object is checked
    // the same way.
    k.order = o.begin()->key() == "z" && std::next(o.begin())->key() == "a" && o["o"].as_object().begin()->key() == "y";
    // Non-negative integers that fit in int64 come back as int64, larger ones as uint64.
    k.u64 = o["z"].is_uint64() && o["z"].as_uint64() == UINT64_MAX && o["b"].is_uint64();
    k.i64 = o["a"].is_int64() && o["a"].as_int64() == INT64_MIN && o["m"].is_int64() && o["m"].as_int64() == -1;
    k.dbl = o["d"].is_double() && o["d"].as_double() == 0.1 && o["e"].as_double() == 1e300;
    k.text = boost::json::serialize(v);
    return k;
}

static Kinds kinds_rapidjson() {
    RjDocument d;
    d.Parse<kRjParse>(kKinds.data(), kKinds.size());
    Kinds k;
    k.order = std::string_view(d.MemberBegin()->name.GetString()) == "z" &&
              std::string_view((d.MemberBegin() + 1)->name.GetString()) == "a" &&
              std::string_view(d["o"].MemberBegin()->name.GetString()) == "y";
    // b must be uint64 and not int64, since 2^63 does not fit in int64.
    k.u64 = d["z"].IsUint64() && d["z"].GetUint64() == UINT64_MAX && d["b"].IsUint64() && !d["b"].IsInt64();
    k.i64 = d["a"].IsInt64() && d["a"].GetInt64() == INT64_MIN && d["m"].IsInt64() && d["m"].GetInt64() == -1 &&
            !d["m"].IsUint64();
    k.dbl = d["d"].IsDouble() && d["d"].GetDouble() == 0.1 && d["e"].GetDouble() == 1e300;
    // The document is itself a value, so it is written directly.
    k.text = write_rapidjson(d);
    return k;
}

static Kinds kinds_simdjson() {
    simdjson::dom::parser parser;
    // A parser and padded copy of its own, separate from the benchmarks' cached inputs.
    simdjson::padded_string input(kKinds);
    simdjson::dom::element e = parser.parse(input).value();
    simdjson::dom::object o = e.get_object().value();
    Kinds k;
    auto first = o.begin();
    // The DOM object iterator is copied and advanced to reach the second member.
    auto second = first;
    ++second;
    k.order = first.key() == "z" && second.key() == "a" && o["o"].get_object().value().begin().key() == "y";
    using simdjson::dom::element_type;
    k.u64 = o["z"].type() == element_type::UINT64 && o["z"].get_uint64().value() == UINT64_MAX &&
            o["b"].type() == element_type::UINT64;
    k.i64 = o["a"].type() == element_type::INT64 && o["a"].get_int64().value() == INT64_MIN &&
            o["m"].type() == element_type::INT64 && o["m"].get_int64().value() == -1;
    k.dbl = o["d"].type() == element_type::DOUBLE && o["d"].get_double().value() == 0.1 &&
            o["e"].get_double().value() == 1e300;
    // minify writes the parsed element back as compact text.
    k.text = simdjson::minify(e);
    return k;
}

// Capitals make a failed requirement stand out in the table.
static const char* yes(bool b) { return b ? "yes" : "NO"; }

static void print_kinds(const char* name, const Kinds& k) {
    // Widths match the header printed in report; text equal to kKinds prints as "same", otherwise
    // the full text is shown so the change is visible.
    std::println("{:<18} {:>6} {:>8} {:>8} {:>7}  {}", name, yes(k.order), yes(k.u64), yes(k.i64), yes(k.dbl),
                 k.text == kKinds ? std::string("same") : k.text);
}

static void print_memory(const char* name, std::size_t value_size, std::size_t parse_bytes, std::size_t parse_allocs,
                         std::size_t build_bytes, std::size_t build_allocs, const char* note) {
    // The same six widths as the memory header, then the free-text note.
    std::println("{:<18} {:>6} {:>12} {:>7} {:>12} {:>7}  {}", name, value_size, parse_bytes, parse_allocs,
                 build_bytes, build_allocs, note);
}

static void report() {
    // Prints the requirements table, then the memory table, before any benchmark runs.
    std::println("Member order and number kinds ({})", kKinds);
    std::println("{:<18} {:>6} {:>8} {:>8} {:>7}  {}", "library", "order", "uint64", "int64", "double", "text written back");
    print_kinds("nlohmann ordered", kinds_nlohmann());
    print_kinds("yyjson (mutable)", kinds_yyjson());
    print_kinds("boost::json", kinds_boost());
    print_kinds("rapidjson", kinds_rapidjson());
    print_kinds("simdjson dom", kinds_simdjson());

    std::println("\nMemory of the transfer object (live heap bytes / allocations, 5 values + 4 keys)");
    std::println("{:<18} {:>6} {:>12} {:>7} {:>12} {:>7}", "library", "sizeof", "parse bytes", "allocs",
                 "build bytes", "allocs");
    {
        // The figures are read while v is alive, so they measure what the parsed value holds.
        heap::Probe p;
        auto v = OrderedJson::parse(kTransfer);
        std::size_t pb = p.bytes(), pa = p.allocs();
        // A second probe for the build; v stays alive, but only the change since this probe is
        // reported.
        heap::Probe b;
        auto w = build_nlohmann();
        print_memory("nlohmann ordered", sizeof(OrderedJson), pb, pa, b.bytes(), b.allocs(), "");
    }
    {
        heap::Probe p;
        // Read through yy_counting so the parse's own allocations are counted; the const_cast only
        // fits the non-const parameter.
        yyjson_doc* d = yyjson_read_opts(const_cast<char*>(kTransfer.data()), kTransfer.size(), 0, &yy_counting, nullptr);
        yyjson_mut_doc* m = yyjson_doc_mut_copy(d, &yy_counting);
        // The immutable document is freed before the figures are read, so the parse figure is what
        // the mutable copy keeps.
        yyjson_doc_free(d);
        std::size_t pb = p.bytes(), pa = p.allocs();
        heap::Probe b;
        yyjson_mut_doc* w = build_yyjson(&yy_counting);
        print_memory("yyjson (mutable)", sizeof(yyjson_mut_val), pb, pa, b.bytes(), b.allocs(),
                     "pool chunks; immutable yyjson_val is 16");
        yyjson_mut_doc_free(w);
        yyjson_mut_doc_free(m);
    }
    {
        heap::Probe p;
        auto v = boost::json::parse(kTransfer);
        std::size_t pb = p.bytes(), pa = p.allocs();
        heap::Probe b;
        auto w = build_boost();
        print_memory("boost::json", sizeof(boost::json::value), pb, pa, b.bytes(), b.allocs(), "");
    }
    {
        heap::Probe p;
        RjDocument d;
        d.Parse<kRjParse>(kTransfer.data(), kTransfer.size());
        std::size_t pb = p.bytes(), pa = p.allocs();
        // Bytes handed out from the pool, as opposed to the chunk the pool took from the heap.
        std::size_t used = d.GetAllocator().Size();
        heap::Probe b;
        RjDocument w;
        build_rapidjson(w);
        std::string note = std::format("pool chunk; {} B used in pool; +parse stack", used);
        print_memory("rapidjson", sizeof(RjValue), pb, pa, b.bytes(), b.allocs(), note.c_str());
    }
    {
        heap::Probe p;
        // The parser is created after the probe, so its buffers are counted.
        simdjson::dom::parser parser;
        simdjson::padded_string input(kTransfer);
        auto e = parser.parse(input).value();
        std::size_t pb = p.bytes(), pa = p.allocs();
        print_memory("simdjson dom", sizeof(simdjson::dom::element), pb, pa, 0, 0,
                     "parser buffers incl. padded input; read-only, cannot build");
        // Keeps e live so the parse cannot be removed.
        benchmark::DoNotOptimize(e);
    }
    std::println("");
}

int main(int argc, char** argv) {
    // The tables are printed before benchmark arguments are read or any benchmark output appears.
    report();
    benchmark::Initialize(&argc, argv);
    // Unknown arguments end the program with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
