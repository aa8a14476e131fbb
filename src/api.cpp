/*
 * Sends HTTP requests through libcurl and turns the replies into JSON results or HttpError values.
 * APIClient::send joins endpoint and path, borrows an easy handle from the lazily set-up Agent,
 * runs the transfer while write_body collects the body into a capped string, and then hands the
 * handle back to a small idle pool. read_json checks the size flag and the bracket depth before
 * parsing. return_checked_json_response adds the 400 to 599 status test, which get and call apply
 * and call_unchecked skips. The Agent's one-time setup builds the POST headers and a share object
 * whose per-kind mutexes guard pooled connections, resolved names and TLS sessions across threads.
 */
#include "api.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <format>
#include <mutex>
#include <new>
#include <vector>

namespace quor {

std::string http_error::HttpError::message() const {
    return std::format("http status: {} - error: {}", code, error);
}

std::string http_error::InvalidPath::message() const {
    return std::format("invalid path \"{}\": a path must start with \"/\"", path);
}

namespace {

// libcurl's process-wide set-up must run once before the first handle.
bool curl_ready() {
    // A function-local static runs curl_global_init once, even when several threads make their
    // first call together. A failed init stays false for the life of the process, so every later
    // setup gives up.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

HttpError connection_error(std::string text) {
    return http_error::ConnectionError{TextError(std::move(text))};
}

HttpError json_error(std::string text) {
    return http_error::JsonError{TextError(std::move(text))};
}

// True when no array or object in `text` nests deeper than `limit`. Only the
// brackets outside strings count; the parser judges everything else.
bool nesting_within(std::string_view text, std::size_t limit) noexcept {
    // Example: [{"a":"[["}] reaches a depth of only 2, because the two brackets inside the string
    // are skipped.
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// Where the write callback puts a response body.
struct BodySink {
    // easy is used only to ask for the declared Content-Length. body points into the HttpResponse
    // being built. send reads the two flags after the transfer.
    CURL* easy;
    std::string* body;
    bool over_limit = false;
    bool out_of_memory = false;
};

// Appends a chunk of the body; stops the transfer past kMaxResponseBody.
// Exceptions must not cross libcurl, so a failed allocation is only noted.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* sink = static_cast<BodySink*>(user);
    std::size_t len = size * count;
    std::string& body = *sink->body;
    // Subtracting instead of adding keeps body.size() + len from overflowing. This works because
    // body.size() never exceeds the limit once every append has passed this test. Example: with
    // 100 bytes of room left, a 200-byte chunk is refused.
    if (len > kMaxResponseBody - body.size()) {
        sink->over_limit = true;
        // Returning CURL_WRITEFUNC_ERROR makes libcurl end the transfer with a write error.
        return CURL_WRITEFUNC_ERROR;
    }
    try {
        // On the first chunk, a declared length over the limit rejects the reply before any byte
        // is kept. A smaller length reserves the whole body at once. expected stays -1 when the
        // length is unknown.
        if (body.empty()) {
            curl_off_t expected = -1;
            if (curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) ==
                    CURLE_OK &&
                expected > 0) {
                if (static_cast<std::uint64_t>(expected) > kMaxResponseBody) {
                    sink->over_limit = true;
                    return CURL_WRITEFUNC_ERROR;
                }
                body.reserve(static_cast<std::size_t>(expected));
            }
        }
        body.append(data, len);
    } catch (const std::bad_alloc&) {
        sink->out_of_memory = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return len;
}

// release cleans up any handle beyond this many idle ones.
constexpr std::size_t kMaxIdleHandles = 4;

}  // namespace

// The HTTP agent: easy handles kept for reuse, and a share object through
// which they pool connections, TLS sessions and resolved names. Created
// lazily: a client that never sends a request never touches libcurl.
class APIClient::Agent {
public:
    explicit Agent(const ClientOptions& options) : options_(options) {}

    // Frees only the idle handles, and frees them before the share they point to.
    ~Agent() {
        for (CURL* easy : idle_) curl_easy_cleanup(easy);
        if (share_) curl_share_cleanup(share_);
        if (post_headers_) curl_slist_free_all(post_headers_);
    }

    // Returns a handle ready for a request, or nullptr when libcurl cannot
    // make one.
    CURL* acquire() {
        {
            // The lock covers only the vector; setup and handle creation run after it is dropped.
            std::lock_guard lock(pool_mutex_);
            if (!idle_.empty()) {
                // A reused handle keeps the options of its earlier requests, which is why send
                // sets the method and the headers on every request.
                CURL* easy = idle_.back();
                idle_.pop_back();
                return easy;
            }
        }
        // call_once runs setup once across all threads. If setup fails, ready_ stays false and
        // every acquire afterwards returns nullptr.
        std::call_once(setup_once_, [this] { setup(); });
        if (!ready_) return nullptr;
        CURL* easy = curl_easy_init();
        if (!easy) return nullptr;
        // NOSIGNAL keeps libcurl from using signals for time-outs in threaded use. PROTOCOLS_STR
        // refuses any scheme other than http and https. If any option fails, the handle is
        // discarded.
        bool ok = curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                                   static_cast<long>(options_.connect_timeout.count())) ==
                      CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                                   static_cast<long>(options_.total_timeout.count())) == CURLE_OK &&
                  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body) == CURLE_OK;
        // The share is optional; without it the handle keeps its own connection cache.
        if (ok && share_) ok = curl_easy_setopt(easy, CURLOPT_SHARE, share_) == CURLE_OK;
        // An empty ca_file leaves libcurl's default certificate store in place.
        if (ok && !options_.ca_file.empty())
            ok = curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file.c_str()) == CURLE_OK;
        if (!ok) {
            curl_easy_cleanup(easy);
            return nullptr;
        }
        return easy;
    }

    // Never throws: a full pool or a failed push falls through to curl_easy_cleanup, so the handle
    // is not leaked.
    void release(CURL* easy) noexcept {
        {
            std::lock_guard lock(pool_mutex_);
            if (idle_.size() < kMaxIdleHandles) {
                try {
                    idle_.push_back(easy);
                    return;
                } catch (const std::bad_alloc&) {
                }
            }
        }
        curl_easy_cleanup(easy);
    }

    // The request headers of a POST.
    curl_slist* post_headers() const noexcept { return post_headers_; }

private:
    // ready_ is set only once the header list exists, since send passes post_headers() to every
    // POST. An init failure returns with ready_ still false.
    void setup() {
        if (!curl_ready()) return;
        curl_slist* headers =
            curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
        // libcurl would otherwise ask large bodies to wait for "100 Continue".
        curl_slist* with_expect = headers ? curl_slist_append(headers, "Expect:") : nullptr;
        // When either append fails, the partial list (or null) is freed and setup stops with
        // ready_ false.
        if (!with_expect) {
            curl_slist_free_all(headers);
            return;
        }
        post_headers_ = with_expect;
        // Without a share each handle keeps its own connections; that still
        // works, so a failure here is not fatal.
        share_ = curl_share_init();
        if (share_) {
            // USERDATA is this Agent, so the static lock and unlock callbacks can reach
            // share_locks_. Three kinds of data are shared: connections, resolved names and TLS
            // sessions.
            bool ok = curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock) == CURLSHE_OK &&
                      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock) == CURLSHE_OK &&
                      curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
                      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) ==
                          CURLSHE_OK &&
                      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) ==
                          CURLSHE_OK &&
                      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) ==
                          CURLSHE_OK;
            if (!ok) {
                curl_share_cleanup(share_);
                share_ = nullptr;
            }
        }
        ready_ = true;
    }

    // The access kind is ignored, so shared and exclusive requests for one kind of data take the
    // same mutex.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
        static_cast<Agent*>(user)->share_locks_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) noexcept {
        static_cast<Agent*>(user)->share_locks_[index(data)].unlock();
    }
    // Clamping maps any unexpected kind onto the last mutex, so the array of CURL_LOCK_DATA_LAST +
    // 1 entries is never overrun.
    static std::size_t index(curl_lock_data data) noexcept {
        return std::min<std::size_t>(static_cast<std::size_t>(data), CURL_LOCK_DATA_LAST);
    }

    // Refers to the owning APIClient's options_. That member is declared before agent_, so it is
    // built before the Agent and outlives it.
    const ClientOptions& options_;
    std::once_flag setup_once_;
    bool ready_ = false;
    CURLSH* share_ = nullptr;
    curl_slist* post_headers_ = nullptr;
    std::mutex share_locks_[CURL_LOCK_DATA_LAST + 1];
    std::mutex pool_mutex_;
    std::vector<CURL*> idle_;
};

// agent_ is built after options_ has been moved in, so the Agent refers to the client's own copy.
APIClient::APIClient(std::string endpoint, ClientOptions options)
    : endpoint_(std::move(endpoint)),
      options_(std::move(options)),
      agent_(std::make_unique<Agent>(options_)) {}

APIClient::~APIClient() = default;

std::shared_ptr<APIClient> APIClient::new_(std::string_view endpoint) {
    return new_(endpoint, ClientOptions{});
}

std::shared_ptr<APIClient> APIClient::new_(std::string_view endpoint, ClientOptions options) {
    while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
    return std::shared_ptr<APIClient>(new APIClient(std::string(endpoint), std::move(options)));
}

Result<HttpResponse, HttpError> APIClient::send(std::string_view path,
                                                const std::string* body) const {
    if (!path.starts_with('/'))
        return std::unexpected(HttpError(http_error::InvalidPath{std::string(path)}));
    std::string url;
    url.reserve(endpoint_.size() + path.size());
    url.append(endpoint_).append(path);
    // libcurl reads the URL as a C string: a NUL would silently cut it short.
    if (url.find('\0') != std::string::npos)
        return std::unexpected(
            connection_error(std::format("invalid url ({}): it contains a NUL byte",
                                         std::string_view(url).substr(0, url.find('\0')))));

    // A null handle means setup or handle creation failed; nothing is sent.
    CURL* easy = agent_->acquire();
    if (!easy) return std::unexpected(connection_error("cannot create an HTTP request handle"));

    HttpResponse response;
    // write_body appends the body straight into response.body through this sink.
    BodySink sink{easy, &response.body};
    char errbuf[CURL_ERROR_SIZE];
    // Cleared so that an empty buffer after the transfer means libcurl left no detail, and the
    // text of curl_easy_strerror is used instead.
    errbuf[0] = '\0';
    // Each step runs only if every earlier one succeeded, and curl_easy_perform runs only when
    // every option was set.
    CURLcode rc = curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    if (rc == CURLE_OK) {
        if (body) {
            // The size is set before POSTFIELDS so libcurl does not measure the body as a C
            // string. libcurl reads the caller's string in place, so it must live until perform
            // returns.
            rc = curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(body->size()));
            if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
            if (rc == CURLE_OK)
                rc = curl_easy_setopt(easy, CURLOPT_HTTPHEADER, agent_->post_headers());
        } else {
            // Switches a reused handle back from POST to GET and clears the POST header list.
            rc = curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        }
    }
    if (rc == CURLE_OK) rc = curl_easy_perform(easy);
    long status = 0;
    // status stays 0 when no response arrived; the result of this getinfo is not checked.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    // The handle outlives this frame: drop every pointer into it.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    // The handle is returned before any result is built, so every exit path gives it back.
    agent_->release(easy);

    // The allocation failure noted in write_body is rethrown here, outside libcurl and after the
    // handle is back in the pool.
    if (sink.out_of_memory) throw std::bad_alloc();
    // Clamping fits any reported status into the uint16 field.
    response.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
    // A cut-off body is returned as a response even though rc is a write error, and read_json
    // turns it into a JsonError.
    if (sink.over_limit) {
        response.over_limit = true;
        return response;
    }
    if (rc != CURLE_OK)
        return std::unexpected(
            connection_error(std::format("error sending request for url ({}): {}", url, detail)));
    return response;
}

// The size and depth checks run before parse_json ever sees the text.
Result<Json, HttpError> APIClient::read_json(const HttpResponse& response) {
    if (response.over_limit || response.body.size() > kMaxResponseBody)
        return std::unexpected(json_error(
            std::format("response body exceeds the limit of {} bytes", kMaxResponseBody)));
    if (!nesting_within(response.body, kMaxResponseDepth))
        return std::unexpected(json_error(std::format(
            "error decoding response body: nesting depth exceeds {}", kMaxResponseDepth)));
    auto value = parse_json(response.body);
    if (!value)
        return std::unexpected(
            json_error(std::format("error decoding response body: {}", value.error().message())));
    return std::move(*value);
}

Result<Json, HttpError> APIClient::return_checked_json_response(const HttpResponse& response) {
    auto value = read_json(response);
    if (!value) return value;
    // Statuses outside 400 to 599 pass unchanged. read_json ran first, so a 500 reply whose body
    // is not JSON yields a JsonError, not an HttpError.
    if (response.status < 400 || response.status > 599) return value;
    // Example: a 404 reply with {"error":{"code":1}} gives HttpError{404, "{\"code\":1}"}; a
    // missing member gives the compact form of null.
    std::string error = to_compact_json(value->member_or_null("error"));
    return std::unexpected(HttpError(http_error::HttpError{response.status, std::move(error)}));
}

Result<Json, HttpError> APIClient::get(std::string_view path) const {
    auto response = send(path, nullptr);
    if (!response) return std::unexpected(std::move(response.error()));
    return return_checked_json_response(*response);
}

Result<Json, HttpError> APIClient::call(std::string_view path, JsonView params) const {
    // body is a local that stays alive through send, because libcurl reads the POST data without
    // copying it.
    const std::string body = to_compact_json(params);
    auto response = send(path, &body);
    if (!response) return std::unexpected(std::move(response.error()));
    return return_checked_json_response(*response);
}

Result<Json, HttpError> APIClient::call_unchecked(std::string_view path,
                                                  JsonView params) const {
    const std::string body = to_compact_json(params);
    auto response = send(path, &body);
    if (!response) return std::unexpected(std::move(response.error()));
    return read_json(*response);
}

}  // namespace quor
