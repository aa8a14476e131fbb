# Writes OUTPUT, a C++ source that holds the built-in ABI documents of
# DATA_DIR as byte arrays, one accessor function per document:
#   cmake -DDATA_DIR=... -DOUTPUT=... -P embed.cmake
set(documents eosio eosio.token core.vaulta transaction)
set(code "// Generated from src/abi/data/*.json by src/abi/data/embed.cmake. Do not edit.\n")
string(APPEND code "#include <string_view>\n\nnamespace quor::abi_data {\n\nnamespace {\n")
set(accessors "")
foreach(doc IN LISTS documents)
  string(REPLACE "." "_" id "${doc}")
  file(READ "${DATA_DIR}/${doc}.json" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND code "const unsigned char ${id}_bytes[] = {${bytes}};\n")
  string(APPEND accessors "std::string_view ${id}() noexcept {\n"
         "    return {reinterpret_cast<const char*>(${id}_bytes), sizeof ${id}_bytes};\n}\n")
endforeach()
string(APPEND code "}  // namespace\n\n${accessors}\n}  // namespace quor::abi_data\n")
file(WRITE "${OUTPUT}.tmp" "${code}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
