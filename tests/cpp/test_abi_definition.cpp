/*
 * Tests that ABIDefinition::from_json reads an ABI document from JSON text, given either as an
 * object of named members or as a positional array. Each failure must produce one exact message
 * that ends in a line and column. The helper read_error turns a parse into one comparable string:
 * the marker "(read)" on success, otherwise the full error chain. The cases cover lists that
 * default to empty, unknown members that are skipped, string escapes and raw UTF-8, malformed
 * syntax, wrong value kinds, length limits and a nesting limit on skipped members.
 */
#include <gtest/gtest.h>

#include "abi/definition.hpp"

namespace quor {
namespace {

// The full message chain of a failed read.
std::string read_error(std::string_view text) {
    auto def = ABIDefinition::from_json(text);
    // A successful read returns a marker that no error message equals, so a single string
    // comparison covers both outcomes.
    if (def) return "(read)";
    return full_error_message(def.error());
}

// Only version is required; each of the eight lists that is left out reads as empty.
TEST(ABIDefinition, VersionOnlyReadsWithEmptyLists) {
    auto def = ABIDefinition::from_json(R"({"version": "eosio::abi/1.1"})");
    ASSERT_TRUE(def);
    EXPECT_EQ(def->version, "eosio::abi/1.1");
    EXPECT_TRUE(def->types.empty() && def->structs.empty() && def->actions.empty() &&
                def->tables.empty() && def->ricardian_clauses.empty() &&
                def->error_messages.empty() && def->variants.empty() && def->action_results.empty());
}

// Mixes object records with positional ones: the second struct is an array of name, base and
// fields. Unknown members such as abi_extensions and other are skipped, even when they nest values
// of every JSON kind. error_code holds the largest u64 value.
TEST(ABIDefinition, ReadsEveryRecord) {
    auto def = ABIDefinition::from_json(R"({
        "abi_extensions": [], "other": {"x": [1, 2.5, -3, true, null, "\u00e9"]},
        "version": "eosio::abi/1.2",
        "types": [{"new_type_name": "a", "type": "b"}],
        "structs": [{"name": "s", "fields": [{"type": "uint8", "name": "f", "doc": 1}]},
                    ["t", "s", [["g", "string$"]]]],
        "actions": [{"name": "transfer", "type": "s", "ricardian_contract": "line\n\"q\""}],
        "tables": [{"name": "accounts", "type": "s", "key_names": ["k"]}],
        "ricardian_clauses": [{"id": "i", "body": "b"}],
        "error_messages": [{"error_code": 18446744073709551615, "error_msg": "m"}],
        "variants": [{"name": "v", "types": ["uint8", "s"]}, {"name": "w"}],
        "action_results": [{"name": "transfer", "result_type": "uint64"}]
    })");
    ASSERT_TRUE(def) << full_error_message(def.error());
    EXPECT_EQ(def->types[0].new_type_name, "a");
    ASSERT_EQ(def->structs.size(), 2u);
    // A struct object without a base member gets an empty base.
    EXPECT_EQ(def->structs[0].base, "");
    EXPECT_EQ(def->structs[0].fields[0].name, "f");
    EXPECT_EQ(def->structs[1].base, "s");
    EXPECT_EQ(def->structs[1].fields[0].type, "string$");
    // Action names are compared as Name values, so the expected text also goes through Name::new_.
    EXPECT_EQ(def->actions[0].name, Name::new_("transfer").value());
    EXPECT_EQ(def->actions[0].ricardian_contract, "line\n\"q\"");
    // index_type and key_types are absent from the table object and default to empty, while
    // key_names must be present (see Failures).
    EXPECT_EQ(def->tables[0].index_type, "");
    EXPECT_TRUE(def->tables[0].key_types.empty());
    EXPECT_EQ(def->tables[0].key_names, std::vector<std::string>{"k"});
    EXPECT_EQ(def->error_messages[0].error_code, 18446744073709551615u);
    EXPECT_EQ(def->variants[0].types, (std::vector<std::string>{"uint8", "s"}));
    EXPECT_TRUE(def->variants[1].types.empty());
    EXPECT_EQ(def->action_results[0].result_type, "uint64");
}

// A top-level array gives members by position; only version, types and structs are given here, and
// the later members such as variants default to empty.
TEST(ABIDefinition, PositionalDocument) {
    auto def = ABIDefinition::from_json(R"(["eosio::abi/1.0", [], [{"name": "s", "fields": []}]])");
    ASSERT_TRUE(def) << full_error_message(def.error());
    EXPECT_EQ(def->structs[0].name, "s");
    EXPECT_TRUE(def->variants.empty());
}

TEST(ABIDefinition, StringEscapes) {
    auto def = ABIDefinition::from_json(
        R"({"version": "v\u00e9\ud83d\ude80\/\\\b\f\r\t", "types": [{"new_type_name": "h\u00e9llo", "type": "x"}]})");
    ASSERT_TRUE(def) << full_error_message(def.error());
    EXPECT_EQ(def->version, "v\xc3\xa9\xf0\x9f\x9a\x80/\\\b\f\r\t");
    EXPECT_EQ(def->types[0].new_type_name, "h\xc3\xa9llo");
    auto raw = ABIDefinition::from_json("{\"version\": \"ascii run \xe2\x9c\x93\xf0\x9f\x9a\x80 then more ascii text\"}");
    ASSERT_TRUE(raw) << full_error_message(raw.error());
    EXPECT_EQ(raw->version, "ascii run \xe2\x9c\x93\xf0\x9f\x9a\x80 then more ascii text");
}

// Each message follows a fixed prefix and ends in a 1-based line and column, with column 0 when
// nothing was read. For example, in {"version": 5} the 5 is the 13th character, so it is reported
// at column 13. A number past the u64 range is reported as floating point. Invalid raw UTF-8 is
// always reported at column 14, where the string's content starts, even when the bad byte comes
// after eleven ASCII letters.
TEST(ABIDefinition, Failures) {
    const std::string prefix = "cannot deserialize ABIDefinition from JSON: ";
    const std::pair<std::string_view, std::string> cases[] = {
        {"{}", "missing field `version` at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"nope", "expected ident at line 1 column 2"},
        {R"({"version": "v"} x)", "trailing characters at line 1 column 18"},
        {R"({"version": "v", "version": "w"})", "duplicate field `version` at line 1 column 18"},
        {R"({"version": "v", "structs": [{"name": "s", "fields": [], "name": "t"}]})",
         "duplicate field `name` at line 1 column 58"},
        {R"({"version": 5})", "invalid type: integer `5`, expected a string at line 1 column 13"},
        {R"({"version": "v", "types": {}})", "invalid type: map, expected a sequence at line 1 column 27"},
        {R"({"version": "v", "structs": [{"name": "s"}]})", "missing field `fields` at line 1 column 42"},
        {R"({"version": "v", "tables": [{"name": "t", "type": "x"}]})",
         "missing field `key_names` at line 1 column 54"},
        {R"({"version": "v", "actions": [{"name": "Transfer", "type": "x"}]})",
         "Name not properly normalized (given name: \"Transfer\", normalized: \".ransfer\") at line 1 column 48"},
        {R"({"version": "v", "actions": [{"name": "abcdefghijklmn", "type": "x"}]})",
         "Name is longer than 13 characters: \"abcdefghijklmn\" at line 1 column 54"},
        {R"({"version": "v", "error_messages": [{"error_code": -1, "error_msg": ""}]})",
         "invalid value: integer `-1`, expected u64 at line 1 column 52"},
        {R"({"version": "v", "error_messages": [{"error_code": 1.5, "error_msg": ""}]})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 52"},
        {R"({"version": "v", "error_messages": [{"error_code": 18446744073709551616, "error_msg": ""}]})",
         "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 52"},
        {R"({"version": "v", "types": [["a"]]})",
         "invalid length 1, expected struct TypeDef with 2 elements at line 1 column 32"},
        {R"({"version": "v", "types": [["a", "b", "c"]]})",
         "invalid length 3, expected fewer elements in array at line 1 column 38"},
        {"[]", "invalid length 0, expected struct ABIDefinition with 9 elements at line 1 column 2"},
        {"5", "invalid type: integer `5`, expected struct ABIDefinition at line 1 column 1"},
        {"{\n  \"version\": \"v\",\n  \"types\": [1]\n}",
         "invalid type: integer `1`, expected struct TypeDef at line 3 column 13"},
        {R"({"version": "v)", "EOF while parsing a string at line 1 column 14"},
        {R"({"version": "v",})", "trailing comma at line 1 column 17"},
        {R"({"version" "v"})", "expected `:` at line 1 column 12"},
        {R"({"version": "v" "x": 1})", "expected `,` or `}` at line 1 column 17"},
        {R"({5: 1})", "key must be a string at line 1 column 2"},
        {"{\"version\": \"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15"},
        {R"({"version": "\x"})", "invalid escape at line 1 column 15"},
        {R"({"version": "\udc00"})", "lone leading surrogate in hex escape at line 1 column 19"},
        {"{\"version\": \"\xff\"}", "invalid unicode code point at line 1 column 14"},
        {"{\"version\": \"abcdefghijk\xc3\"}", "invalid unicode code point at line 1 column 14"},
        {"{\"version\": \"abcdefghijk\xed\xa0\x80 tail\"}", "invalid unicode code point at line 1 column 14"},
        {"{\"version\": \"\xe2\x9c\x93 ok \xc3\x28\"}", "invalid unicode code point at line 1 column 14"},
        {R"({"version": "v", "x": 01})", "invalid number at line 1 column 24"},
    };
    // A mismatch also prints the input, because several cases share the same message.
    for (const auto& [text, message] : cases) EXPECT_EQ(read_error(text), prefix + message) << text;
}

// Unknown members are skipped, but their nesting is still bounded. The prefix before the brackets
// is 22 characters long, so the reported column 150 is the 128th open bracket, while 100 levels
// still read.
TEST(ABIDefinition, DeepUnknownMembersAreRefused) {
    std::string text = R"({"version": "v", "x": )" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_EQ(read_error(text),
              "cannot deserialize ABIDefinition from JSON: recursion limit exceeded at line 1 "
              "column 150");
    std::string shallow = R"({"version": "v", "x": )" + std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_EQ(read_error(shallow), "(read)");
}

}  // namespace
}  // namespace quor
