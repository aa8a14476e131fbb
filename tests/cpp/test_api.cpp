/*
 * Checks APIClient in two ways. return_checked_json_response and read_json are fed HttpResponse
 * values directly, with no network. The other tests send real requests to a Python node script
 * that StandIn runs as a child process. The child reports its port and a CA file path on its first
 * output line, with - as the path when it serves plain HTTP. The APIClientNode fixture shares one
 * StandIn across its tests, while the TLS test starts its own. Errors are checked by kind
 * (HttpError, JsonError or ConnectionError) and by message text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <format>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api.hpp"
#include "test_support.hpp"

// Passed to posix_spawnp so that the child inherits this process's environment.
extern char** environ;

namespace quor {
namespace {

using ::testing::MatchesRegex;
using test::at;
using test::json_of;
using namespace std::chrono_literals;

// The node stand-in of the Python tests, run as a child process serving its
// standard routes. It stops when its standard input closes.
class StandIn {
public:
    // Spawns the script with its stdin and stdout on pipes, then blocks reading the child's first
    // output line, which must hold the port and the CA file path.
    explicit StandIn(bool tls = false) {
        int to_child[2], from_child[2];
        // O_CLOEXEC keeps every pipe end out of the child except the two dup2'd onto fd 0 and 1.
        // Without it the child would hold the write end of its own stdin open and never see it
        // close.
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        std::string script = std::string(QUOR_TEST_DATA_DIR) + "/../python/node_standin.py";
        std::vector<char*> argv{const_cast<char*>("python3.14"), script.data(),
                                const_cast<char*>("--standard")};
        if (tls) argv.push_back(const_cast<char*>("--tls"));
        argv.push_back(nullptr);
        int rc = posix_spawnp(&pid_, "python3.14", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the child's ends, so that reading from_child sees end of file if the
        // child exits early.
        close(to_child[0]);
        close(from_child[1]);
        stdin_ = to_child[1];
        if (rc != 0) {
            close(from_child[0]);
            throw std::runtime_error("cannot start the node stand-in");
        }
        std::string line;
        char c;
        while (read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
        close(from_child[0]);
        std::istringstream fields(line);
        // port_ stays 0 if the line is empty or does not start with a number, and that is taken as
        // a failed start.
        fields >> port_ >> ca_file_;
        if (port_ == 0) throw std::runtime_error("the node stand-in did not start");
    }
    ~StandIn() {
        // Closing the child's stdin lets it stop, and waitpid then blocks until it has exited and
        // reaps it.
        close(stdin_);
        int status;
        waitpid(pid_, &status, 0);
    }

    std::string url() const {
        // A CA file of - means the child serves plain HTTP.
        return std::format("{}://127.0.0.1:{}", ca_file_ == "-" ? "http" : "https", port_);
    }
    const std::string& ca_file() const { return ca_file_; }

private:
    pid_t pid_ = 0;
    int stdin_ = -1;
    int port_ = 0;
    std::string ca_file_;
};

// A port on 127.0.0.1 on which nothing listens.
int closed_port() {
    // Binds to port 0 so that the kernel picks a free port, reads that port back, then closes the
    // socket, leaving the port with no listener.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

std::string error_message(const Result<Json, HttpError>& result) {
    // Gives the error message, or "no error" on success, for assertion output.
    return result ? std::string("no error") : result.error().message();
}

// The checked reading of a response, without a network.

struct ReadingCase {
    std::uint16_t status;
    std::string body;
    // Set when the response is marked as beyond the body limit; the cases show the body is then
    // refused whatever its content or status.
    bool over_limit;
    // The compact JSON of the value, or the message of the error.
    std::string expected;
    // 0: a value; 1: HttpError; 2: JsonError.
    int outcome;
};

TEST(APIClientReading, ChecksBodyThenStatus) {
    // 512 open brackets is the deepest nesting accepted; 513 goes one past.
    const std::string deep(512, '[');
    const std::string too_deep(513, '[');
    // In these cases statuses 399, 600 and 999 pass, while 400, 404, 500 and 599 give HttpError
    // carrying the body's error member, or null when there is none or the body is not an object. A
    // body that is not JSON fails as JsonError whatever the status, so the body is read before the
    // status is checked.
    const ReadingCase cases[] = {
        {200, R"({"b":1,"a":[2,-3,4.5]})", false, R"({"b":1,"a":[2,-3,4.5]})", 0},
        {399, " [1] ", false, "[1]", 0},
        {600, R"({"error":{"code":1}})", false, R"({"error":{"code":1}})", 0},
        {999, "null", false, "null", 0},
        {400, R"({"code":400,"error":{"code":3,"what":"x y"}})", false,
         R"(http status: 400 - error: {"code":3,"what":"x y"})", 1},
        {500, R"({"error":"plain"})", false, R"(http status: 500 - error: "plain")", 1},
        {599, R"({"message":"no error member"})", false, "http status: 599 - error: null", 1},
        {404, "[1,2]", false, "http status: 404 - error: null", 1},
        {404, "<html>", false,
         "error decoding response body: parse error at line 1, column 1: syntax error while "
         "parsing value - invalid literal; last read: '<'",
         2},
        {500, "{\"error\":", false,
         "error decoding response body: parse error at line 1, column 10: syntax error while "
         "parsing value - unexpected end of input; expected '[', '{', or a literal",
         2},
        {200, "", false,
         "error decoding response body: parse error at line 1, column 1: attempting to parse an "
         "empty input; check that your input string or stream contains the expected JSON",
         2},
        {200, "[1] [2]", false,
         "error decoding response body: parse error at line 1, column 5: syntax error while "
         "parsing value - unexpected '['; expected end of input",
         2},
        {200, "[]", true, "response body exceeds the limit of 10485760 bytes", 2},
        {500, R"({"error":{}})", true, "response body exceeds the limit of 10485760 bytes", 2},
        {200, deep + std::string(512, ']'), false,
         to_compact_json(json_of(deep + std::string(512, ']'))), 0},
        {200, too_deep + std::string(513, ']'), false,
         "error decoding response body: nesting depth exceeds 512", 2},
        // Brackets inside strings, escaped quotes included, do not nest.
        {200, "[\"\\\"" + too_deep + "\"]", false, "[\"\\\"" + too_deep + "\"]", 0},
    };
    for (const auto& c : cases) {
        // Labels any failure with the status and the first 40 characters of the body.
        SCOPED_TRACE(std::format("status {} body {:.40}", c.status, c.body));
        HttpResponse response{c.status, c.body, c.over_limit};
        auto result = APIClient::return_checked_json_response(response);
        switch (c.outcome) {
            case 0:
                ASSERT_TRUE(result) << error_message(result);
                EXPECT_EQ(to_compact_json(*result), c.expected);
                break;
            case 1: {
                ASSERT_FALSE(result);
                const auto* e = result.error().get<http_error::HttpError>();
                ASSERT_NE(e, nullptr) << result.error().message();
                EXPECT_EQ(e->code, c.status);
                EXPECT_EQ(result.error().message(), c.expected);
                break;
            }
            default:
                ASSERT_FALSE(result);
                EXPECT_TRUE(result.error().is<http_error::JsonError>());
                EXPECT_EQ(result.error().message(), c.expected);
                // The error wraps the client's error, whose text it repeats.
                EXPECT_EQ(full_error_message(result.error()), c.expected + ": " + c.expected);
        }
        // Reading without the status check only differs for error statuses.
        auto unchecked = APIClient::read_json(response);
        // read_json fails only where the body itself fails, which is outcome 2.
        EXPECT_EQ(static_cast<bool>(unchecked), c.outcome != 2);
    }
}

TEST(APIClientReading, EndpointLosesTrailingSlashes) {
    EXPECT_EQ(APIClient::new_("http://node:8888/")->endpoint(), "http://node:8888");
    EXPECT_EQ(APIClient::new_("http://node/base//")->endpoint(), "http://node/base");
    // An endpoint made only of slashes becomes empty.
    EXPECT_EQ(APIClient::new_("///")->endpoint(), "");
    EXPECT_EQ(APIClient::new_("http://node")->endpoint(), "http://node");
    auto options = APIClient::new_("http://node")->options();
    EXPECT_EQ(options.connect_timeout, 10s);
    EXPECT_EQ(options.total_timeout, 60s);
    EXPECT_EQ(options.ca_file, "");
}

// Requests to the stand-in.

class APIClientNode : public ::testing::Test {
protected:
    // One StandIn per suite, made before its first test and deleted after its last, so these tests
    // share a single child process.
    static void SetUpTestSuite() { node_ = new StandIn(); }
    static void TearDownTestSuite() {
        delete node_;
        node_ = nullptr;
    }
    static StandIn* node_;
};
StandIn* APIClientNode::node_ = nullptr;

TEST_F(APIClientNode, RepliesByStatus) {
    auto client = APIClient::new_(node_->url());
    const Json params = json_of(R"({"x":1})");

    auto ok = client->get("/json/200");
    ASSERT_TRUE(ok) << error_message(ok);
    EXPECT_EQ(to_compact_json(*ok), R"({"status":200,"b":1,"a":2})");
    std::vector<Result<Json, HttpError>> posts;
    posts.push_back(client->call("/json/200", params));
    // call_unchecked gives the same JSON as call for a 200 reply.
    posts.push_back(client->call_unchecked("/json/200", params));
    for (const auto& result : posts) {
        ASSERT_TRUE(result) << error_message(result);
        EXPECT_EQ(to_compact_json(*result), R"({"status":200,"b":1,"a":2})");
    }
    // 600 is outside the error range, so its body comes back as a value.
    auto beyond = client->get("/json/600");
    ASSERT_TRUE(beyond) << error_message(beyond);
    EXPECT_EQ(at(*beyond, "status"), Json(600));

    const std::string error_400 =
        R"({"code":3010400,"name":"exception","what":"unspecified","details":[]})";
    // The checked call turns status 400 into an error built from the body's error member, while
    // call_unchecked returns the whole body.
    auto bad = client->call("/json/400", params);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "http status: 400 - error: " + error_400);
    auto unchecked = client->call_unchecked("/json/400", params);
    ASSERT_TRUE(unchecked) << error_message(unchecked);
    EXPECT_EQ(to_compact_json(at(*unchecked, "error")), error_400);

    auto failed = client->get("/json/500");
    ASSERT_FALSE(failed);
    const auto* e = failed.error().get<http_error::HttpError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, 500);
    EXPECT_EQ(e->error,
              R"({"code":3010500,"name":"exception","what":"unspecified","details":[]})");

    // Text bodies, with or without an error status, and empty bodies all fail as JsonError.
    for (const char* path : {"/text/200", "/text/404", "/text/500", "/empty"}) {
        auto result = client->get(path);
        ASSERT_FALSE(result) << path;
        EXPECT_TRUE(result.error().is<http_error::JsonError>()) << path;
    }
    // A failed request leaves the client usable.
    EXPECT_TRUE(client->get("/json/200"));
}

TEST_F(APIClientNode, BodyLimitAndDepth) {
    auto client = APIClient::new_(node_->url());
    auto at_limit = client->get("/limit");
    ASSERT_TRUE(at_limit) << error_message(at_limit);
    ASSERT_TRUE(at_limit->is_string());
    // kMaxResponseBody - 2 characters plus the two quotes make a body of exactly kMaxResponseBody
    // bytes, which is still accepted.
    EXPECT_EQ(at_limit->as_string().size(), kMaxResponseBody - 2);
    auto over = client->get("/over-limit");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "response body exceeds the limit of 10485760 bytes");
    // call_unchecked is refused too, so the limit applies regardless of the status check.
    auto over_unchecked = client->call_unchecked("/over-limit", Json(nullptr));
    ASSERT_FALSE(over_unchecked);
    EXPECT_TRUE(over_unchecked.error().is<http_error::JsonError>());
    EXPECT_EQ(error_message(client->get("/deep")),
              "error decoding response body: nesting depth exceeds 512");
    EXPECT_TRUE(client->get("/deep-ok"));
}

TEST_F(APIClientNode, RequestsAsSent) {
    // Trailing slashes of the endpoint do not change the URL.
    auto client = APIClient::new_(node_->url() + "//");
    auto post = client->call("/echo", json_of(R"({"b":[1,"é"],"a":null})"));
    ASSERT_TRUE(post) << error_message(post);
    EXPECT_EQ(at(*post, "method"), Json("POST"));
    EXPECT_EQ(at(*post, "path"), Json("/echo"));
    EXPECT_EQ(at(*post, "content_type"), Json("application/json; charset=utf-8"));
    // The POST carries no Expect header.
    EXPECT_EQ(at(*post, "expect"), Json(nullptr));
    EXPECT_EQ(at(*post, "body"), Json(R"({"b":[1,"é"],"a":null})"));

    auto get = client->get("/echo");
    ASSERT_TRUE(get) << error_message(get);
    EXPECT_EQ(at(*get, "method"), Json("GET"));
    EXPECT_EQ(at(*get, "content_type"), Json(nullptr));
    // A GET sends an empty body and no content type.
    EXPECT_EQ(at(*get, "body"), Json(""));
    // The agent kept the connection for both requests.
    EXPECT_EQ(at(*get, "peer_port"), at(*post, "peer_port"));
}

TEST_F(APIClientNode, ConcurrentRequests) {
    auto client = APIClient::new_(node_->url());
    std::atomic<int> good = 0;
    std::vector<std::thread> threads;
    // Six threads make fifteen requests each through one shared client. Odd i posts to /echo and
    // checks the echoed body; even i gets /json/200 and checks the status. All 90 must succeed.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                Json params = json_of(std::format(R"({{"thread":{},"i":{}}})", t, i));
                auto reply = (i % 2) ? client->call("/echo", params) : client->get("/json/200");
                // A failed request is not counted, so good then falls short of 90.
                if (!reply) continue;
                auto member = reply->find(i % 2 ? "body" : "status");
                if (member && *member == (i % 2 ? Json(to_compact_json(params)) : Json(200))) ++good;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, 6 * 15);
}

TEST_F(APIClientNode, SlowNodeTimesOut) {
    // Only total_timeout is set, to 300 ms; the other options keep their defaults.
    auto client = APIClient::new_(node_->url(), ClientOptions{.total_timeout = 300ms});
    // No bytes of /slow arrive before the timeout, and that is reported as a ConnectionError.
    auto result = client->get("/slow");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<http_error::ConnectionError>());
    EXPECT_THAT(result.error().message(),
                MatchesRegex("error sending request for url \\(http://127\\.0\\.0\\.1:[0-9]+/slow\\): "
                             "Operation timed out after [0-9]+ milliseconds with 0 bytes received"));
}

TEST(APIClientConnection, FailuresBeforeAResponse) {
    const int port = closed_port();
    // Nothing listens on the port from closed_port, so the connection is refused.
    auto refused = APIClient::new_(std::format("http://127.0.0.1:{}", port))->get("/v1/x");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<http_error::ConnectionError>());
    EXPECT_THAT(refused.error().message(),
                MatchesRegex(std::format("error sending request for url \\(http://127\\.0\\.0\\.1:{0}/v1/x\\): "
                                         "Failed to connect to 127\\.0\\.0\\.1:{0} after [0-9]+ ms: "
                                         "Could not connect to server",
                                         port)));

    // Each case fails before any response and gives a ConnectionError: a file URL, an endpoint
    // with no host, a NUL in the path that cuts the URL shown in the message, and a CR LF in the
    // path rejected as a bad path.
    const struct {
        const char* endpoint;
        std::string path;
        const char* message;
    } cases[] = {
        // Only HTTP and HTTPS are spoken.
        {"file:///etc", "/hostname",
         "error sending request for url (file:///etc/hostname): Protocol \"file\" is disabled"},
        {"", "/v1/chain/get_info",
         "error sending request for url (/v1/chain/get_info): URL rejected: No host present"},
        {"http://127.0.0.1:1", std::string("/a\0b", 4),
         "invalid url (http://127.0.0.1:1/a): it contains a NUL byte"},
        {"http://127.0.0.1:1", "/a\r\nX-Injected: 1",
         "error sending request for url (http://127.0.0.1:1/a\r\nX-Injected: 1): URL rejected: Bad path"},
    };
    for (const auto& c : cases) {
        // Each endpoint gets a POST with an empty JSON object.
        auto result = APIClient::new_(c.endpoint)->call(c.path, Json::object());
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is<http_error::ConnectionError>());
        EXPECT_EQ(result.error().message(), c.message);
    }
}

TEST(APIClientTls, TrustsOnlyTheGivenAuthority) {
    StandIn node(/*tls=*/true);
    // A client given the child's CA file completes both a GET and a POST over HTTPS.
    auto trusted = APIClient::new_(node.url(), ClientOptions{.ca_file = node.ca_file()});
    auto ok = trusted->get("/json/200");
    ASSERT_TRUE(ok) << error_message(ok);
    EXPECT_EQ(at(*ok, "status"), Json(200));
    auto echo = trusted->call("/echo", json_of(R"({"a":1})"));
    ASSERT_TRUE(echo) << error_message(echo);
    EXPECT_EQ(at(*echo, "body"), Json(R"({"a":1})"));

    // Without ca_file the child's self-signed certificate is refused.
    auto untrusted = APIClient::new_(node.url())->get("/json/200");
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().is<http_error::ConnectionError>());
    EXPECT_THAT(untrusted.error().message(), ::testing::HasSubstr(
        "SSL certificate OpenSSL verify result: self-signed certificate (18)"));
}

}  // namespace
}  // namespace quor
