/*
 * Feeds small ABI JSON documents to ABI::from_str and compares the full error text, or "(ok)", so
 * each validation rule is pinned to its exact message. The cases cover the version check, name
 * clashes and duplicates, unknown or circular types, empty names, misplaced "$" extensions and
 * type names nested too deep. Other tests query a compiled ABI through is_type, resolve_type, its
 * section maps and debug_string to show what a successful compile keeps. Every table is built with
 * the compile and doc helpers.
 */
#include <gtest/gtest.h>

#include "abi/abi.hpp"

namespace quor {
namespace {

// Returns the full message of compiling the document, or "(ok)".
std::string compile(std::string_view json) {
    auto abi = ABI::from_str(json);
    // Turning success into "(ok)" lets accepted and refused documents be checked by the same
    // string comparison.
    return abi ? "(ok)" : full_error_message(abi.error());
}

// A document with the given members after the version.
std::string doc(std::string_view members) {
    // The comma is added only when members are given, so doc("") is a valid document that holds
    // just the version.
    return std::string(R"({"version": "eosio::abi/1.1")") + (members.empty() ? "" : ", ") +
           std::string(members) + "}";
}

TEST(ABIValidate, Messages) {
    // The cases go through, in order: version checks, name clashes, duplicates in each section, a
    // self-referencing alias, empty names, and bad types in typedefs, struct bases, fields,
    // variants, actions, tables and action results. The last case lacks a version and fails while
    // the JSON is read, before any validation. A typedef named a to name twice reports "already
    // exists", but a to b then c, or a to a twice, reports a duplicate. A base reached only
    // through a typedef is refused. "$" is refused in typedefs and variants, and so is "uint8$$"
    // as a field.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"version": "eosio::abi/2.0"})", "unsupported ABI version: \"eosio::abi/2.0\""},
        {R"({"version": "eosio::abi/1"})", "unsupported ABI version: \"eosio::abi/1\""},
        {doc(R"("types": [{"new_type_name": "uint64", "type": "name"}])"),
         "integrity error: type already exists: `uint64`"},
        {doc(R"("structs": [{"name": "foo", "fields": []}], "types": [{"new_type_name": "foo", "type": "name"}])"),
         "integrity error: type already exists: `foo`"},
        {doc(R"("structs": [{"name": "foo", "fields": []}], "types": [{"new_type_name": "foo[]", "type": "name"}])"),
         "integrity error: type already exists: `foo[]`"},
        {doc(R"("types": [{"new_type_name": "a", "type": "name"}, {"new_type_name": "a", "type": "name"}])"),
         "integrity error: type already exists: `a`"},
        {doc(R"("types": [{"new_type_name": "a", "type": "b"}, {"new_type_name": "a", "type": "c"}])"),
         "integrity error: duplicate type definition detected"},
        {doc(R"("types": [{"new_type_name": "a", "type": "a"}, {"new_type_name": "a", "type": "a"}])"),
         "integrity error: duplicate type definition detected"},
        {doc(R"("structs": [{"name": "s", "fields": []}, {"name": "s", "fields": []}])"),
         "integrity error: duplicate struct definition detected"},
        {doc(R"("actions": [{"name": "a", "type": "bool"}, {"name": "a", "type": "bool"}])"),
         "integrity error: duplicate action definition detected"},
        {doc(R"("tables": [{"name": "a", "type": "bool", "key_names": []}, {"name": "a", "type": "bool", "key_names": []}])"),
         "integrity error: duplicate table definition detected"},
        {doc(R"("variants": [{"name": "v"}, {"name": "v"}])"),
         "integrity error: duplicate variants definition detected"},
        {doc(R"("action_results": [{"name": "a", "result_type": "bool"}, {"name": "a", "result_type": "bool"}])"),
         "integrity error: "},
        {doc(R"("types": [{"new_type_name": "a", "type": "a"}])"),
         "integrity error: circular reference in type `a`"},
        {doc(R"("types": [{"new_type_name": "", "type": "bool"}])"), "integrity error: empty name in typedef"},
        {doc(R"("types": [{"new_type_name": "a", "type": "nope"}])"),
         "integrity error: invalid type used in typedef `nope`"},
        {doc(R"("types": [{"new_type_name": "a", "type": "bool$"}])"),
         "integrity error: invalid type used in typedef `bool$`"},
        {doc(R"("structs": [{"name": "", "fields": []}])"), "integrity error: empty name in struct definition"},
        {doc(R"("structs": [{"name": "s", "base": "s", "fields": []}])"),
         "integrity error: circular reference in struct 's'"},
        {doc(R"("structs": [{"name": "s", "base": "t", "fields": []}])"),
         "integrity error: invalid type used in 's::base': `t`"},
        {doc(R"("types": [{"new_type_name": "t", "type": "u"}], "structs": [{"name": "u", "fields": []}, {"name": "s", "base": "t", "fields": []}])"),
         "integrity error: invalid type used in 's::base': `t`"},
        {doc(R"("structs": [{"name": "s", "fields": [{"name": "f", "type": "uint8$$"}]}])"),
         "integrity error: invalid type used in field 's::f': `uint8$$`"},
        {doc(R"("structs": [{"name": "s", "fields": [{"name": "f", "type": "nope[]"}]}])"),
         "integrity error: invalid type used in field 's::f': `nope[]`"},
        {doc(R"("variants": [{"name": "", "types": []}])"), "integrity error: empty name in variant definition"},
        {doc(R"("variants": [{"name": "v", "types": ["uint8", "nope"]}])"),
         "integrity error: invalid type `nope` used in variant 'v'"},
        {doc(R"("variants": [{"name": "v", "types": ["uint8$"]}])"),
         "integrity error: invalid type `uint8$` used in variant 'v'"},
        {doc(R"("actions": [{"name": "act", "type": "nope"}])"),
         "integrity error: invalid type `nope` used in action 'act'"},
        {doc(R"("tables": [{"name": "tbl", "type": "nope", "index_type": "zzz", "key_names": ["q"], "key_types": ["r"]}])"),
         "integrity error: invalid type `nope` used in table 'tbl'"},
        {doc(R"("action_results": [{"name": "act", "result_type": "nope"}])"),
         "integrity error: invalid type `nope` used in action result 'act'"},
        {"{}", "cannot deserialize ABIDefinition from JSON: missing field `version` at line 1 column 2"},
    };
    // Each document is printed beside a failing comparison so the broken case can be found.
    for (const auto& [json, message] : cases) EXPECT_EQ(compile(json), message) << json;
}

// All of these compile: a version with nothing after "1.", unknown top-level members, repeated or
// empty field names, a struct field of its own type directly or through an optional alias, and an
// empty variant. So do a variant named like a typedef, struct bases and alias targets declared
// later, aliases to decorated types, and an action typed by a later alias.
TEST(ABIValidate, Accepted) {
    const std::string cases[] = {
        R"({"version": "eosio::abi/1."})",
        R"({"version": "eosio::abi/1.2", "abi_extensions": [], "extra": 5})",
        doc(R"("structs": [{"name": "s", "fields": [{"name": "f", "type": "uint8$"}, {"name": "f", "type": "s"}, {"name": "", "type": "s?"}]}])"),
        doc(R"("types": [{"new_type_name": "foo", "type": "s"}], "structs": [{"name": "s", "fields": [{"name": "f", "type": "foo?"}]}])"),
        doc(R"("variants": [{"name": "v", "types": []}])"),
        doc(R"("types": [{"new_type_name": "v", "type": "uint8"}], "variants": [{"name": "v", "types": ["v"]}])"),
        doc(R"("structs": [{"name": "a", "base": "b", "fields": []}, {"name": "b", "base": "c", "fields": []}, {"name": "c", "fields": []}])"),
        doc(R"("types": [{"new_type_name": "a", "type": "b[]"}, {"new_type_name": "b", "type": "c?"}, {"new_type_name": "c", "type": "uint8[4]"}])"),
        doc(R"("actions": [{"name": "act", "type": "a"}], "types": [{"new_type_name": "a", "type": "bool"}])"),
    };
    for (const auto& json : cases) EXPECT_EQ(compile(json), "(ok)") << json;
}

TEST(ABIValidate, AliasCycleNamesAnAliasOfTheCycle) {
    auto message = compile(doc(R"("types": [{"new_type_name": "a", "type": "b"}, {"new_type_name": "b", "type": "a"}])"));
    // Both aliases belong to the a/b cycle, so the message may name either one.
    EXPECT_TRUE(message == "integrity error: circular reference in type `a`" ||
                message == "integrity error: circular reference in type `b`")
        << message;
}

TEST(ABIValidate, AliasLoopThroughDecoratedNameIsNoType) {
    // a -> b[] and b -> a never end when followed by their stripped names.
    auto message = compile(doc(R"("types": [{"new_type_name": "a", "type": "b[]"}, {"new_type_name": "b", "type": "a"}])"));
    // The loop passes through b[], so it is reported as an invalid type in a typedef rather than
    // as a circular reference, and either end may be named.
    EXPECT_TRUE(message == "integrity error: invalid type used in typedef `b[]`" ||
                message == "integrity error: invalid type used in typedef `a`")
        << message;
}

TEST(ABIValidate, StructBaseCycle) {
    auto message = compile(doc(R"("structs": [{"name": "a", "base": "b", "fields": []}, {"name": "b", "base": "a", "fields": []}])"));
    // Either struct in the two-struct base cycle may be the one reported.
    EXPECT_TRUE(message == "integrity error: circular reference in struct 'a'" ||
                message == "integrity error: circular reference in struct 'b'")
        << message;
}

TEST(ABIValidate, IsTypeOfBuiltinsOnly) {
    // With only a version given, every builtin name and decorated builtins count as types. A "$"
    // suffix, wrong case, an unknown name, empty text and a bare "[]" do not, and all section maps
    // stay empty.
    auto abi = ABI::from_str(R"({"version": "eosio::abi/1.0"})");
    ASSERT_TRUE(abi);
    for (auto name : kBuiltinTypeNames) EXPECT_TRUE(abi->is_type(name)) << name;
    for (std::string_view name : {"uint8[]?", "name[][]", "checksum256[4]", "int8?"})
        EXPECT_TRUE(abi->is_type(name)) << name;
    for (std::string_view name : {"uint8$", "UINT8", "transfer", "", "[]"})
        EXPECT_FALSE(abi->is_type(name)) << name;
    EXPECT_TRUE(abi->typedefs().empty() && abi->structs().empty() && abi->actions().empty() &&
                abi->tables().empty() && abi->variants().empty() && abi->action_results().empty());
}

TEST(ABIValidate, MapsAndAliasResolution) {
    // Aliases a to b to s resolve to s, but resolve_type leaves a decorated name such as a[]
    // untouched. The maps keep the declared text unresolved: the action and the struct field both
    // still say a. An action name is not a type.
    auto abi = ABI::from_str(doc(R"(
        "types": [{"new_type_name": "a", "type": "b"}, {"new_type_name": "b", "type": "s"}],
        "structs": [{"name": "s", "fields": [{"name": "x", "type": "a"}]}],
        "actions": [{"name": "act", "type": "a"}],
        "tables": [{"name": "tbl", "type": "s", "key_names": []}],
        "variants": [{"name": "v", "types": ["s", "a"]}],
        "action_results": [{"name": "act", "result_type": "uint8"}])"));
    ASSERT_TRUE(abi) << full_error_message(abi.error());
    EXPECT_EQ(abi->resolve_type("a"), "s");
    EXPECT_EQ(abi->resolve_type("a[]"), "a[]");
    EXPECT_EQ(abi->resolve_type("uint8"), "uint8");
    EXPECT_TRUE(abi->is_type("a[]?"));
    EXPECT_EQ(abi->actions().at(Name::new_("act").value()), "a");
    EXPECT_EQ(abi->tables().at(Name::new_("tbl").value()), "s");
    EXPECT_EQ(abi->action_results().at(Name::new_("act").value()), "uint8");
    EXPECT_EQ(abi->variants().at("v").types, (std::vector<std::string>{"s", "a"}));
    EXPECT_EQ(abi->structs().at("s").fields[0].type, "a");
    EXPECT_FALSE(abi->is_type("act"));
    auto text = abi->debug_string();
    EXPECT_TRUE(text.starts_with("ABI { typedefs: {")) << text;
    // Each section is searched for as a substring, so the test fixes the text of each section but
    // not its position beyond the opening.
    for (std::string_view part : {"\"a\": \"b\"", "structs: {\"s\": Struct { name: \"s\", base: \"\", fields: [Field { name: \"x\", type_: \"a\" }] }}",
                                  "actions: {Name(act): \"a\"}", "tables: {Name(tbl): \"s\"}",
                                  "variants: {\"v\": Variant { name: \"v\", types: [\"s\", \"a\"] }}",
                                  "action_results: {Name(act): \"uint8\"} }"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
}

TEST(ABIValidate, DebugTextEscapesNames) {
    auto abi = ABI::from_str(doc(R"("types": [{"new_type_name": "q\"b\\n\n\u0001", "type": "bool"}])"));
    ASSERT_TRUE(abi) << full_error_message(abi.error());
    EXPECT_EQ(abi->debug_string(),
              R"(ABI { typedefs: {"q\"b\\n\n\u{1}": "bool"}, structs: {}, actions: {}, tables: {}, )"
              R"(variants: {}, action_results: {} })");
}

TEST(ABIValidate, LongAliasAndBaseChainsCompile) {
    // 20000 aliases a0 -> a1 -> ... -> uint8 and as many structs s0 : s1 : ...
    std::string types, structs;
    // The test expects alias and base chains 20000 links long to compile, and a0 to resolve
    // through every link to uint8.
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        // The doubled braces are literal braces for std::format. Items after the first start with
        // a comma, alias i names a(i+1), and the last alias names uint8.
        types += std::format(R"({}{{"new_type_name": "a{}", "type": "{}"}})", i ? "," : "", i,
                             i + 1 < n ? std::format("a{}", i + 1) : "uint8");
        // Struct i has base s(i+1), except the last, whose base is empty. Each struct has one
        // field f(i) of alias a(i).
        structs += std::format(R"({}{{"name": "s{}", "base": "{}", "fields": [{{"name": "f{}", "type": "a{}"}}]}})",
                               i ? "," : "", i, i + 1 < n ? std::format("s{}", i + 1) : "", i, i);
    }
    auto abi = ABI::from_str(doc("\"types\": [" + types + "], \"structs\": [" + structs + "]"));
    ASSERT_TRUE(abi) << full_error_message(abi.error());
    EXPECT_EQ(abi->resolve_type("a0"), "uint8");
}

// Every [] or ? suffix counts as a level. Sixty-four levels compile, and one more is refused
// wherever a type name appears.
TEST(ABIValidate, TypeNamesNestedDeeperThanEncodingCanGoAreRefused) {
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    auto field = [](const std::string& type) {
        return doc(R"("structs": [{"name": "s", "fields": [{"name": "f", "type": ")" + type + R"("}]}])");
    };
    // 64 levels are what encoding can reach; they still compile.
    EXPECT_EQ(compile(field("uint8" + repeat("[]", 64))), "(ok)");
    // Thirty-two optional and 32 sized-array levels make 64 levels, and the final "$" does not
    // push the name over the limit.
    EXPECT_EQ(compile(field("uint8" + repeat("?", 32) + repeat("[4]", 32) + "$")), "(ok)");
    const std::string deep = "uint8" + repeat("[]", 65);
    // The message shows the first 64 characters of the name followed by "...", so a refused name
    // of any length gives a short message.
    const std::string shown = deep.substr(0, 64) + "...";
    // Fields, typedef targets, typedef names, variant members and action types all give the same
    // message. With 100000 "?" marks, the cut at 64 characters leaves "uint8" plus 59 marks.
    const std::pair<std::string, std::string> cases[] = {
        {field(deep), "integrity error: type name nested deeper than 64 levels: `" + shown + "`"},
        // Documents of a few hundred kilobytes are refused as quickly.
        {field("uint8" + repeat("[]", 100'000)), "integrity error: type name nested deeper than 64 levels: `" + shown + "`"},
        {field("uint8" + repeat("?", 100'000)),
         "integrity error: type name nested deeper than 64 levels: `uint8" + repeat("?", 59) + "...`"},
        {doc(R"("types": [{"new_type_name": "a", "type": ")" + deep + R"("}])"),
         "integrity error: type name nested deeper than 64 levels: `" + shown + "`"},
        {doc(R"("types": [{"new_type_name": ")" + deep + R"(", "type": "uint8"}])"),
         "integrity error: type name nested deeper than 64 levels: `" + shown + "`"},
        {doc(R"("variants": [{"name": "v", "types": [")" + deep + R"("]}])"),
         "integrity error: type name nested deeper than 64 levels: `" + shown + "`"},
        {doc(R"("actions": [{"name": "a", "type": ")" + deep + R"(", "ricardian_contract": ""}])"),
         "integrity error: type name nested deeper than 64 levels: `" + shown + "`"},
    };
    // Only the first 200 characters of each document are printed, because the deep cases are very
    // large.
    for (const auto& [json, message] : cases) EXPECT_EQ(compile(json), message) << json.substr(0, 200);
}

}  // namespace
}  // namespace quor
