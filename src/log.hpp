// Structured logging: events and spans with a target and a level.
//
// Nothing listens unless the host installs a Subscriber; until then every
// check is one relaxed atomic load and no message is formatted. The
// subscriber is process-wide, like any logging dispatcher.
#pragma once

#include <atomic>
#include <cstdint>
#include <format>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace quor::log {

enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Off = 4 };

[[nodiscard]] std::string_view level_name(Level level) noexcept;

struct Field {
    std::string_view name;
    std::string value;
};

// Receives what the core logs. Implementations must be thread-safe.
class Subscriber {
public:
    virtual ~Subscriber() = default;
    virtual void event(Level level, std::string_view target, std::string_view message,
                       std::span<const Field> fields) = 0;
    virtual void enter_span(Level level, std::string_view target, std::string_view name,
                            std::span<const Field> fields) = 0;
    virtual void exit_span(Level level, std::string_view target, std::string_view name) = 0;
};

namespace detail {
extern std::atomic<std::uint8_t> g_min_level;
}

// Installs `subscriber` for every level at or above `min_level`; nullptr
// removes it. Returns the subscriber that was installed before.
std::shared_ptr<Subscriber> set_subscriber(std::shared_ptr<Subscriber> subscriber,
                                           Level min_level = Level::Trace);

// Returns true when an event of `level` would reach a subscriber.
[[nodiscard]] inline bool enabled(Level level) noexcept {
    return static_cast<std::uint8_t>(level) >=
           detail::g_min_level.load(std::memory_order_relaxed);
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});

// Formats and emits an event only when its level is enabled.
template <class... Args>
void event(Level level, std::string_view target, std::format_string<Args...> fmt,
           Args&&... args) {
    if (enabled(level)) emit(level, target, std::format(fmt, std::forward<Args>(args)...));
}

// A span covering a scope. The fields are produced by `make_fields` only when
// the span's level is enabled.
class Span {
public:
    template <class MakeFields>
    Span(Level level, std::string_view target, std::string_view name, MakeFields&& make_fields)
        : level_(level), target_(target), name_(name) {
        if (enabled(level)) enter(make_fields());
    }
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;
    ~Span();

private:
    void enter(std::initializer_list<Field> fields);
    template <class Fields>
    void enter(const Fields& fields) {
        enter_list(std::span<const Field>(fields.data(), fields.size()));
    }
    void enter_list(std::span<const Field> fields);

    Level level_;
    std::string_view target_;
    std::string_view name_;
    std::shared_ptr<Subscriber> entered_;
};

}  // namespace quor::log
