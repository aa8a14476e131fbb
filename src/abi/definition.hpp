// ABIDefinition: an ABI document as read from its JSON text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../error.hpp"
#include "../types/name.hpp"
#include "error.hpp"

namespace quor {

// The records of a document. Struct, field, variant and alias names are
// arbitrary strings; action, table and action-result names are Names.
namespace abi {
struct TypeDef {
    std::string new_type_name;
    std::string type;
};
struct Field {
    std::string name;
    std::string type;
};
struct Struct {
    std::string name;
    std::string base;
    std::vector<Field> fields;
};
struct Action {
    Name name;
    std::string type;
    std::string ricardian_contract;
};
struct Table {
    Name name;
    std::string type;
    std::string index_type;
    std::vector<std::string> key_names;
    std::vector<std::string> key_types;
};
struct ClausePair {
    std::string id;
    std::string body;
};
struct ErrorMessage {
    std::uint64_t error_code = 0;
    std::string error_msg;
};
struct Variant {
    std::string name;
    std::vector<std::string> types;
};
struct ActionResult {
    Name name;
    std::string result_type;
};
}  // namespace abi

struct ABIDefinition {
    std::string version;
    std::vector<abi::TypeDef> types;
    std::vector<abi::Struct> structs;
    std::vector<abi::Action> actions;
    std::vector<abi::Table> tables;
    std::vector<abi::ClausePair> ricardian_clauses;
    std::vector<abi::ErrorMessage> error_messages;
    std::vector<abi::Variant> variants;
    std::vector<abi::ActionResult> action_results;

    // Reads a document from its JSON text: an object whose members may come
    // in any order (unknown ones are skipped), or an array holding the
    // members by position. Returns the document, or JsonError whose source
    // names the first problem with its line and column ("missing field
    // `version` at line 1 column 2").
    // With `keep_texts` false the ricardian texts and error messages are
    // checked as usual but left empty (for a caller that drops them anyway).
    [[nodiscard]] static Result<ABIDefinition, ABIError> from_json(std::string_view text,
                                                                   bool keep_texts = true);
};

}  // namespace quor
