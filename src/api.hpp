// APIClient: a JSON client of a node's HTTP API.
//
// GET a path, or POST a JSON value to a path, and read the node's JSON reply.
// Replies with status 400 to 599 become HttpError values carrying the status
// and the node's "error" member. One client owns one HTTP agent (libcurl
// handles sharing a connection cache) that is reused by every request and is
// safe to use from several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json.hpp"

namespace quor {

// The largest response body that is read, in bytes (10 MiB).
inline constexpr std::size_t kMaxResponseBody = 10 * 1024 * 1024;
// The deepest nesting of arrays and objects accepted in a response body.
inline constexpr std::size_t kMaxResponseDepth = 512;

namespace http_error {
// The node answered with a status from 400 to 599 and a JSON body.
struct HttpError {
    std::uint16_t code;
    // The reply's member "error" as compact JSON text ("null" when missing).
    // Named `error` because `message()` renders the case.
    std::string error;
    [[nodiscard]] std::string message() const;
};
// No response arrived: name resolution, connection, TLS, time-out, bad URL.
struct ConnectionError {
    TextError source;
    [[nodiscard]] std::string message() const { return source.message(); }
};
// The path of a request does not start with "/": it would be read as part of
// the endpoint's authority (a user, a host or a port), so nothing is sent.
struct InvalidPath {
    std::string path;
    [[nodiscard]] std::string message() const;
};
// The response body is not one JSON value, is empty, is too deep or exceeds
// kMaxResponseBody.
struct JsonError {
    TextError source;
    [[nodiscard]] std::string message() const { return source.message(); }
};
}  // namespace http_error

class HttpError final : public ErrorEnum<HttpError, http_error::HttpError,
                                         http_error::ConnectionError, http_error::JsonError,
                                         http_error::InvalidPath> {
public:
    using ErrorEnum::ErrorEnum;
};

// A response as read from the node.
struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;
    // The body was cut off at kMaxResponseBody.
    bool over_limit = false;
};

// Settings of a client's HTTP agent.
struct ClientOptions {
    // A PEM file of the certificate authorities to trust instead of the
    // system's store; empty for the system's store.
    std::string ca_file;
    // Longest wait for a connection (TCP and TLS handshakes).
    std::chrono::milliseconds connect_timeout{10'000};
    // Longest time of a whole request, connection and body included.
    std::chrono::milliseconds total_timeout{60'000};
};

class APIClient {
public:
    // Returns a client of `endpoint` with every trailing "/" removed. Never
    // fails and makes no connection (the agent connects on the first request).
    [[nodiscard]] static std::shared_ptr<APIClient> new_(std::string_view endpoint);
    // The same with agent settings other than the defaults.
    [[nodiscard]] static std::shared_ptr<APIClient> new_(std::string_view endpoint,
                                                         ClientOptions options);

    ~APIClient();
    APIClient(const APIClient&) = delete;
    APIClient& operator=(const APIClient&) = delete;

    [[nodiscard]] const std::string& endpoint() const noexcept { return endpoint_; }
    [[nodiscard]] const ClientOptions& options() const noexcept { return options_; }

    // GET of endpoint + `path`, then the checked reading. Returns the reply's
    // JSON value, or InvalidPath (a path not starting with "/", nothing is
    // sent), ConnectionError, JsonError or HttpError.
    [[nodiscard]] Result<Json, HttpError> get(std::string_view path) const;

    // POST of the compact JSON text of `params` to endpoint + `path` with
    // Content-Type "application/json; charset=utf-8", then the checked
    // reading. Returns as get().
    [[nodiscard]] Result<Json, HttpError> call(std::string_view path, JsonView params) const;

    // As call(), but returns the JSON body whatever the status. Returns
    // ConnectionError or JsonError on failure.
    [[nodiscard]] Result<Json, HttpError> call_unchecked(std::string_view path,
                                                         JsonView params) const;

    // The checked reading of `response`: its body as one JSON value
    // (JsonError when it is not one, is empty or exceeded the limit), then
    // HttpError when the status is from 400 to 599.
    [[nodiscard]] static Result<Json, HttpError> return_checked_json_response(
        const HttpResponse& response);

    // Reads the body of `response` as one JSON value whatever its status.
    [[nodiscard]] static Result<Json, HttpError> read_json(const HttpResponse& response);

private:
    class Agent;

    APIClient(std::string endpoint, ClientOptions options);

    // Sends a GET (body null) or a POST of `body`; ConnectionError when no
    // response arrives.
    [[nodiscard]] Result<HttpResponse, HttpError> send(std::string_view path,
                                                       const std::string* body) const;

    std::string endpoint_;
    ClientOptions options_;
    std::unique_ptr<Agent> agent_;
};

}  // namespace quor
