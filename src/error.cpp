/*
 * Renders an error and its chain of causes as one line of text.
 */
#include "error.hpp"

namespace quor {

std::string full_error_message(const Error& error) {
    std::string text = error.message();
    // Follows source() until nullptr, so an error without a cause yields only its own message.
    for (const Error* cause = error.source(); cause != nullptr; cause = cause->source()) {
        text += ": ";
        text += cause->message();
    }
    return text;
}

}  // namespace quor
