// APIClient: a JSON client of a node's HTTP API.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quor {

class APIClient {
public:
    // Returns a client of `endpoint` with every trailing "/" removed. Never
    // fails and makes no connection.
    [[nodiscard]] static std::shared_ptr<APIClient> new_(std::string_view endpoint);

    [[nodiscard]] const std::string& endpoint() const noexcept { return endpoint_; }

private:
    explicit APIClient(std::string endpoint) : endpoint_(std::move(endpoint)) {}

    std::string endpoint_;
};

}  // namespace quor
