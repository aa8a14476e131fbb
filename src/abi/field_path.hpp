// FieldPath: where inside a value encoding or decoding failed, as
// "transfer.quantity" or "updateauth.auth.keys[2].key".
//
// The encoder and decoder add one segment per level while a failure travels
// back up, so a path costs nothing when the work succeeds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quor::abi {

class FieldPath {
public:
    // Segments are added innermost first. Field names are views into the
    // ABI, which must outlive the path.
    void add_field(std::string_view name) { segments_.push_back({name, 0}); }
    void add_index(std::size_t index) { segments_.push_back({{}, index + 1}); }

    [[nodiscard]] bool empty() const noexcept { return segments_.empty(); }
    void clear() noexcept { segments_.clear(); }

    // Returns `root` followed by ".field" and "[index]" segments, outermost
    // first.
    [[nodiscard]] std::string text(std::string_view root) const;

private:
    struct Segment {
        std::string_view field;
        std::size_t index_plus_one;  // 0 for a field
    };
    std::vector<Segment> segments_;
};

}  // namespace quor::abi
