/*
 * Renders a failure location by walking the segments from last added to first, so the outermost
 * level follows the root; an index segment stores its index plus one.
 */
#include "field_path.hpp"

#include <format>

namespace quor::abi {

std::string FieldPath::text(std::string_view root) const {
    std::string out(root);
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        if (it->index_plus_one == 0) {
            out += '.';
            out += it->field;
        } else {
            std::format_to(std::back_inserter(out), "[{}]", it->index_plus_one - 1);
        }
    }
    return out;
}

}  // namespace quor::abi
