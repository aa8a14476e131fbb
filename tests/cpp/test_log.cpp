/*
 * Checks the logging facade by installing a subscriber that records every event and span boundary
 * as text, then driving byte reads and spans through it. Events reach the recorder only while it
 * is installed and only at or below the level it was installed with. Calling
 * set_subscriber(nullptr) at the end returns logging to the off state that the first test expects.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "bytestream.hpp"
#include "log.hpp"
#include "test_support.hpp"

namespace quor {
namespace {

struct Recorded {
    log::Level level;
    std::string target;
    std::string message;
};

// Keeps each call as a Recorded entry in arrival order. event drops its fields, while enter_span
// folds them into the text as " name=value" pairs. The mutex guards the vector whenever the logger
// calls in.
class Recorder final : public log::Subscriber {
public:
    void event(log::Level level, std::string_view target, std::string_view message,
               std::span<const log::Field>) override {
        std::lock_guard lock(mutex);
        events.push_back({level, std::string(target), std::string(message)});
    }
    void enter_span(log::Level level, std::string_view target, std::string_view name,
                    std::span<const log::Field> fields) override {
        std::lock_guard lock(mutex);
        std::string text = "enter " + std::string(name);
        for (const auto& f : fields) text += " " + std::string(f.name) + "=" + f.value;
        events.push_back({level, std::string(target), text});
    }
    void exit_span(log::Level level, std::string_view target, std::string_view name) override {
        std::lock_guard lock(mutex);
        events.push_back({level, std::string(target), "exit " + std::string(name)});
    }
    std::mutex mutex;
    std::vector<Recorded> events;
};

TEST(Log, NothingIsEmittedWithoutSubscriber) {
    EXPECT_FALSE(log::enabled(log::Level::Warn));
    bool formatted = false;
    // The field lambda must not run while logging is off, so building fields costs nothing without
    // a subscriber.
    log::Span span(log::Level::Info, "t", "s", [&] {
        formatted = true;
        return std::array<log::Field, 0>{};
    });
    EXPECT_FALSE(formatted);
}

TEST(Log, ByteReadsAreTracedOnlyAtTraceLevel) {
    auto recorder = std::make_shared<Recorder>();
    log::set_subscriber(recorder, log::Level::Debug);
    // At Debug the first read, of 01, must leave no trace. It still advances the stream, so the
    // traced reads below see 02 and then 03 04 05.
    ByteStream s(test::unhex("0102030405"));
    (void)s.read_byte();
    EXPECT_TRUE(recorder->events.empty());

    log::set_subscriber(recorder, log::Level::Trace);
    (void)s.read_byte();
    (void)s.read_bytes(3);
    {
        // The span records its enter entry on construction and its exit entry when this block
        // closes, which gives the last two recorded entries.
        log::Span span(log::Level::Info, "quor::test", "work", [] {
            return std::array<log::Field, 1>{log::Field{"typename", "Name"}};
        });
    }
    log::set_subscriber(nullptr);
    ASSERT_EQ(recorder->events.size(), 4u);
    EXPECT_EQ(recorder->events[0].target, "quor::bytestream");
    EXPECT_EQ(recorder->events[0].message, "read 1 byte - hex: 02");
    EXPECT_EQ(recorder->events[1].message, "read 3 bytes - hex: 030405");
    EXPECT_EQ(recorder->events[2].message, "enter work typename=Name");
    EXPECT_EQ(recorder->events[3].message, "exit work");
    EXPECT_FALSE(log::enabled(log::Level::Warn));
}

}  // namespace
}  // namespace quor
