#include "api.hpp"

namespace quor {

std::shared_ptr<APIClient> APIClient::new_(std::string_view endpoint) {
    while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
    return std::shared_ptr<APIClient>(new APIClient(std::string(endpoint)));
}

}  // namespace quor
