/*
 * Keeps one process-wide subscriber behind a mutex, mirrored by an atomic minimum level. emit
 * first asks enabled(level), then copies the shared pointer under the lock and calls the
 * subscriber outside it, so a concurrent replacement cannot destroy a subscriber mid-call. A Span
 * reports its exit to the subscriber that saw its entry.
 */
#include "log.hpp"

#include <mutex>

namespace quor::log {

namespace detail {
// Starts at Off, the level also stored whenever no subscriber is installed.
std::atomic<std::uint8_t> g_min_level{static_cast<std::uint8_t>(Level::Off)};
}

namespace {
std::mutex g_mutex;
std::shared_ptr<Subscriber> g_subscriber;

std::shared_ptr<Subscriber> current() {
    std::lock_guard lock(g_mutex);
    return g_subscriber;
}
}  // namespace

std::string_view level_name(Level level) noexcept {
    switch (level) {
        case Level::Trace: return "trace";
        case Level::Debug: return "debug";
        case Level::Info: return "info";
        case Level::Warn: return "warn";
        case Level::Off: break;
    }
    return "off";
}

std::shared_ptr<Subscriber> set_subscriber(std::shared_ptr<Subscriber> subscriber,
                                           Level min_level) {
    std::lock_guard lock(g_mutex);
    auto previous = std::exchange(g_subscriber, std::move(subscriber));
    // A null subscriber forces Off whatever `min_level` says; both changes happen under the same
    // lock.
    detail::g_min_level.store(
        static_cast<std::uint8_t>(g_subscriber ? min_level : Level::Off),
        std::memory_order_relaxed);
    return previous;
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
    if (!enabled(level)) return;
    if (auto subscriber = current())
        subscriber->event(level, target, message,
                          std::span<const Field>(fields.begin(), fields.size()));
}

void Span::enter(std::initializer_list<Field> fields) {
    enter_list(std::span<const Field>(fields.begin(), fields.size()));
}

void Span::enter_list(std::span<const Field> fields) {
    // Holding the pointer keeps that subscriber alive until exit; with none at entry the
    // destructor does nothing.
    entered_ = current();
    if (entered_) entered_->enter_span(level_, target_, name_, fields);
}

Span::~Span() {
    if (entered_) entered_->exit_span(level_, target_, name_);
}

}  // namespace quor::log
