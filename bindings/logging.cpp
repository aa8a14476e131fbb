#include "logging.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log.hpp"

namespace quor::py {

namespace {

using quor::log::Level;

// The core's targets, each with a logger and a cached level of its own.
// Events of any other target go to the logger named after it, checked
// against the level of "quor", the last entry.
constexpr std::array<std::string_view, 5> kTargets = {
    "quor::bytestream", "quor::types::antelopevalue", "quor::abi::serializer", "quor::chain",
    "quor",
};
constexpr std::size_t kOtherTargets = kTargets.size() - 1;

constexpr std::array<Level, 4> kLevels = {Level::Trace, Level::Debug, Level::Info, Level::Warn};

// logging has no level below DEBUG; trace events use 5, named "TRACE".
constexpr int kTraceLevel = 5;

int python_level(Level level) noexcept {
    switch (level) {
        case Level::Trace: return kTraceLevel;
        case Level::Debug: return 10;
        case Level::Info: return 20;
        case Level::Warn: return 30;
        case Level::Off: break;
    }
    return 100;
}

// "quor::abi::serializer" -> "quor.abi.serializer"; a target outside quor is
// put under "quor.".
std::string logger_name(std::string_view target) {
    std::string name;
    if (target != "quor" && !target.starts_with("quor::")) name = "quor.";
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target.substr(i, 2) == "::") {
            name += '.';
            ++i;
        } else {
            name += target[i];
        }
    }
    return name;
}

std::size_t target_index(std::string_view target) noexcept {
    for (std::size_t i = 0; i < kOtherTargets; ++i)
        if (kTargets[i] == target) return i;
    return kOtherTargets;
}

PyObject* text(std::string_view s) {
    return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

// The spans entered on this thread, outermost first.
struct SpanFrame {
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields;
};
thread_local std::vector<SpanFrame> t_spans;
// Set while a record is being handed to logging: a handler that calls quor
// again must not loop back into it.
thread_local bool t_forwarding = false;

class Forwarder final : public quor::log::Subscriber,
                        public std::enable_shared_from_this<Forwarder> {
public:
    Forwarder() {
        for (auto& threshold : thresholds_) threshold.store(static_cast<std::uint8_t>(Level::Off));
    }

    // Takes the logging objects and installs the subscriber; under the
    // interpreter. Returns false with an exception set.
    bool start(PyObject* clear_cache_hook) {
        logging_ = PyImport_ImportModule("logging");
        if (!logging_) return false;
        null_handler_ = PyObject_GetAttrString(logging_, "NullHandler");
        if (!null_handler_) return false;
        for (std::size_t i = 0; i < kTargets.size(); ++i) {
            loggers_[i] = get_logger(kTargets[i]);
            if (!loggers_[i]) return false;
        }
        manager_ = PyObject_GetAttrString(loggers_[0], "manager");
        if (!manager_) return false;
        PyObject* trace_name = PyObject_CallMethod(logging_, "getLevelName", "i", kTraceLevel);
        if (!trace_name) return false;
        int unnamed = PyUnicode_Check(trace_name) && PyUnicode_CompareWithASCIIString(trace_name, "Level 5") == 0;
        Py_DECREF(trace_name);
        if (unnamed) {
            PyObject* r = PyObject_CallMethod(logging_, "addLevelName", "is", kTraceLevel, "TRACE");
            if (!r) return false;
            Py_DECREF(r);
        }
        // Every change of a level or of logging.disable() clears the loggers'
        // own caches through the manager's _clear_cache; the hook refreshes
        // ours at the same moments.
        original_clear_cache_ = PyObject_GetAttrString(manager_, "_clear_cache");
        if (!original_clear_cache_) return false;
        if (PyObject_SetAttrString(manager_, "_clear_cache", clear_cache_hook) < 0) return false;
        hooked_ = true;
        return refresh();
    }

    // Uninstalls the subscriber and lets go of the logging objects; under
    // the interpreter.
    void stop() {
        if (!live_.exchange(false)) return;
        quor::log::set_subscriber(nullptr);
        if (hooked_) {
            // Only a hook that is still ours is taken out again.
            PyObject* current = PyObject_GetAttrString(manager_, "_clear_cache");
            if (!current) PyErr_Clear();
            PyObject* instance_dict = PyObject_GenericGetDict(manager_, nullptr);
            if (!instance_dict) PyErr_Clear();
            if (current && instance_dict && PyDict_GetItemString(instance_dict, "_clear_cache") == current &&
                PyDict_DelItemString(instance_dict, "_clear_cache") < 0)
                PyErr_Clear();
            Py_XDECREF(current);
            Py_XDECREF(instance_dict);
            hooked_ = false;
        }
        Py_CLEAR(original_clear_cache_);
        Py_CLEAR(manager_);
        for (auto& logger : loggers_) Py_CLEAR(logger);
        Py_CLEAR(null_handler_);
        Py_CLEAR(logging_);
    }

    PyObject* original_clear_cache() const noexcept { return original_clear_cache_; }

    // Reads each logger's threshold from its effective level and
    // logging.disable(), and asks the core for the lowest of them; under the
    // interpreter. Returns false with an exception set.
    bool refresh() {
        if (!live_.load()) return true;
        long disabled_up_to = 0;
        if (!long_attr(manager_, "disable", disabled_up_to)) return false;
        Level lowest = Level::Off;
        for (std::size_t i = 0; i < kTargets.size(); ++i) {
            PyObject* r = PyObject_CallMethod(loggers_[i], "getEffectiveLevel", nullptr);
            if (!r) return false;
            long effective = PyLong_AsLong(r);
            Py_DECREF(r);
            if (effective == -1 && PyErr_Occurred()) return false;
            long needed = std::max(effective, disabled_up_to + 1);
            Level threshold = Level::Off;
            for (Level level : kLevels) {
                if (python_level(level) >= needed) {
                    threshold = level;
                    break;
                }
            }
            thresholds_[i].store(static_cast<std::uint8_t>(threshold), std::memory_order_relaxed);
            lowest = std::min(lowest, threshold);
        }
        quor::log::set_subscriber(shared_from_this(), lowest);
        return true;
    }

    void event(Level level, std::string_view target, std::string_view message,
               std::span<const quor::log::Field> fields) override {
        if (!wanted(level, target)) return;
        forward(level, target, message, fields, false);
    }

    void enter_span(Level level, std::string_view target, std::string_view name,
                    std::span<const quor::log::Field> fields) override {
        try {
            SpanFrame frame{std::string(name), {}};
            for (const auto& field : fields) frame.fields.emplace_back(field.name, field.value);
            t_spans.push_back(std::move(frame));
        } catch (const std::bad_alloc&) {
            return;  // exit_span tolerates a missing frame
        }
        if (wanted(level, target)) forward(level, target, name, fields, true);
    }

    void exit_span(Level, std::string_view, std::string_view name) override {
        if (!t_spans.empty() && t_spans.back().name == name) t_spans.pop_back();
    }

private:
    // The cheap test, without the interpreter: is the level at or above the
    // target's cached threshold?
    bool wanted(Level level, std::string_view target) const noexcept {
        return static_cast<std::uint8_t>(level) >=
               thresholds_[target_index(target)].load(std::memory_order_relaxed);
    }

    PyObject* get_logger(std::string_view target) {
        std::string name = logger_name(target);
        return PyObject_CallMethod(logging_, "getLogger", "s#", name.data(),
                                   static_cast<Py_ssize_t>(name.size()));
    }

    static bool long_attr(PyObject* object, const char* name, long& out) {
        PyObject* value = PyObject_GetAttrString(object, name);
        if (!value) return false;
        out = PyLong_AsLong(value);
        Py_DECREF(value);
        return !(out == -1 && PyErr_Occurred());
    }

    // True when a handler that is not a NullHandler would take a record of
    // `level` from `logger`, following the loggers' propagation as logging
    // does. Returns -1 with an exception set.
    int has_handler(PyObject* logger, int level) {
        PyObject* current = Py_NewRef(logger);
        int found = 0;
        while (current != Py_None && !found) {
            PyObject* handlers = PyObject_GetAttrString(current, "handlers");
            if (!handlers) break;
            PyObject* list = PySequence_Fast(handlers, "handlers must be a sequence");
            Py_DECREF(handlers);
            if (!list) break;
            for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(list) && !found; ++i) {
                PyObject* handler = PySequence_Fast_GET_ITEM(list, i);
                int is_null = PyObject_IsInstance(handler, null_handler_);
                long handler_level = 0;
                if (is_null < 0 || (!is_null && !long_attr(handler, "level", handler_level))) {
                    found = -1;
                    break;
                }
                if (!is_null && level >= handler_level) found = 1;
            }
            Py_DECREF(list);
            if (found) break;
            PyObject* propagate = PyObject_GetAttrString(current, "propagate");
            int more = propagate ? PyObject_IsTrue(propagate) : -1;
            Py_XDECREF(propagate);
            if (more <= 0) {
                found = more;
                break;
            }
            PyObject* parent = PyObject_GetAttrString(current, "parent");
            if (!parent) {
                found = -1;
                break;
            }
            Py_SETREF(current, parent);
        }
        if (PyErr_Occurred()) found = -1;
        Py_DECREF(current);
        return found;
    }

    // Hands one event (or span entry) to its logger as a record.
    void forward(Level level, std::string_view target, std::string_view message,
                 std::span<const quor::log::Field> fields, bool span) noexcept {
        if (t_forwarding || Py_IsFinalizing()) return;
        t_forwarding = true;
        PyGILState_STATE gil = PyGILState_Ensure();
        PyObject* pending = PyErr_GetRaisedException();
        try {
            if (live_.load() && log(level, target, message, fields, span) < 0)
                PyErr_FormatUnraisable("Exception ignored while forwarding a quor log event to logging");
        } catch (...) {
            // Nothing may escape into the core; the record is lost.
        }
        PyErr_Clear();
        PyErr_SetRaisedException(pending);
        PyGILState_Release(gil);
        t_forwarding = false;
    }

    int log(Level level, std::string_view target, std::string_view message,
            std::span<const quor::log::Field> fields, bool span) {
        std::size_t index = target_index(target);
        PyObject* logger = index < kOtherTargets ? Py_NewRef(loggers_[index]) : get_logger(target);
        if (!logger) return -1;
        int result = log_to(logger, python_level(level), message, fields, span);
        Py_DECREF(logger);
        return result;
    }

    int log_to(PyObject* logger, int level, std::string_view message,
               std::span<const quor::log::Field> fields, bool span) {
        PyObject* enabled = PyObject_CallMethod(logger, "isEnabledFor", "i", level);
        int on = enabled ? PyObject_IsTrue(enabled) : -1;
        Py_XDECREF(enabled);
        if (on <= 0) return on;
        int handled = has_handler(logger, level);
        if (handled <= 0) return handled;

        // extra: the fields of the enclosing spans, outermost first, then the
        // event's own, and "spans", the names of the enclosing spans.
        PyObject* extra = PyDict_New();
        if (!extra) return -1;
        auto put = [&](std::string_view name, std::string_view value) {
            PyObject* v = text(value);
            if (!v) return false;
            PyObject* k = text(name);
            int rc = k ? PyDict_SetItem(extra, k, v) : -1;
            Py_XDECREF(k);
            Py_DECREF(v);
            return rc == 0;
        };
        bool ok = true;
        std::size_t enclosing = span ? t_spans.size() - 1 : t_spans.size();
        PyObject* names = PyTuple_New(static_cast<Py_ssize_t>(enclosing));
        ok = names != nullptr;
        for (std::size_t i = 0; ok && i < enclosing; ++i) {
            PyObject* name = text(t_spans[i].name);
            if (!name) ok = false;
            else PyTuple_SET_ITEM(names, static_cast<Py_ssize_t>(i), name);
            for (const auto& [key, value] : t_spans[i].fields)
                if (ok) ok = put(key, value);
        }
        for (const auto& field : fields)
            if (ok) ok = put(field.name, field.value);
        if (ok) ok = PyDict_SetItemString(extra, "spans", names) == 0;
        Py_XDECREF(names);

        // Events that say everything in their fields get them as the message.
        std::string msg(message);
        if (msg.empty()) {
            for (const auto& field : fields) {
                if (!msg.empty()) msg += ' ';
                msg.append(field.name).append("=").append(field.value);
            }
        } else if (span) {
            for (const auto& field : fields) msg.append(" ").append(field.name).append("=").append(field.value);
        }
        PyObject* msg_obj = ok ? text(msg) : nullptr;
        PyObject* level_obj = msg_obj ? PyLong_FromLong(level) : nullptr;
        PyObject* log_name = level_obj ? PyUnicode_FromString("log") : nullptr;
        PyObject* kwnames = log_name ? Py_BuildValue("(s)", "extra") : nullptr;
        PyObject* result = nullptr;
        if (kwnames) {
            // logger.log(level, msg, extra=extra): no arguments, so a "%" in
            // the message is never taken for a placeholder.
            PyObject* args[] = {logger, level_obj, msg_obj, extra};
            result = PyObject_VectorcallMethod(log_name, args, 3, kwnames);
        }
        Py_XDECREF(kwnames);
        Py_XDECREF(log_name);
        Py_XDECREF(level_obj);
        Py_XDECREF(msg_obj);
        Py_DECREF(extra);
        if (!result) return -1;
        Py_DECREF(result);
        return 0;
    }

    std::array<std::atomic<std::uint8_t>, kTargets.size()> thresholds_;
    std::atomic<bool> live_{true};
    bool hooked_ = false;
    PyObject* logging_ = nullptr;
    PyObject* null_handler_ = nullptr;
    std::array<PyObject*, kTargets.size()> loggers_{};
    PyObject* manager_ = nullptr;
    PyObject* original_clear_cache_ = nullptr;
};

constexpr const char* kCapsuleName = "quor._log_forwarder";

// The capsule that owns the process's forwarder; set from the first import
// until the interpreter exits.
PyObject* g_capsule = nullptr;

Forwarder* forwarder_of(PyObject* capsule) {
    auto* holder = static_cast<std::shared_ptr<Forwarder>*>(PyCapsule_GetPointer(capsule, kCapsuleName));
    return holder ? holder->get() : nullptr;
}

void delete_holder(PyObject* capsule) {
    delete static_cast<std::shared_ptr<Forwarder>*>(PyCapsule_GetPointer(capsule, kCapsuleName));
}

// Stands in for logging's Manager._clear_cache: runs it, then refreshes the
// cached thresholds.
PyObject* clear_cache_hook(PyObject* capsule, PyObject* const* args, Py_ssize_t nargs) {
    Forwarder* forwarder = forwarder_of(capsule);
    if (!forwarder) return nullptr;
    PyObject* original = forwarder->original_clear_cache();
    if (original) {
        PyObject* r = PyObject_Vectorcall(original, args, static_cast<std::size_t>(nargs), nullptr);
        if (!r) return nullptr;
        Py_DECREF(r);
    }
    if (!forwarder->refresh()) return nullptr;
    Py_RETURN_NONE;
}

// Registered with atexit: the forwarding ends while logging still works.
PyObject* stop_hook(PyObject* capsule, PyObject*) {
    if (Forwarder* forwarder = forwarder_of(capsule)) forwarder->stop();
    if (g_capsule == capsule) Py_CLEAR(g_capsule);
    Py_RETURN_NONE;
}

PyMethodDef clear_cache_def = {"_clear_cache", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(clear_cache_hook)),
                               METH_FASTCALL, "_clear_cache()\n--\n\nClear the loggers' caches; quor refreshes its levels."};
PyMethodDef stop_def = {"_stop_log_forwarding", stop_hook, METH_NOARGS,
                        "_stop_log_forwarding()\n--\n\nEnd the forwarding of quor's log events."};

}  // namespace

int start_log_forwarding() {
    if (g_capsule) return 0;  // the module imported again: one forwarder per process
    std::shared_ptr<Forwarder> forwarder;
    try {
        forwarder = std::make_shared<Forwarder>();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return -1;
    }
    auto* holder = new (std::nothrow) std::shared_ptr<Forwarder>(forwarder);
    if (!holder) {
        PyErr_NoMemory();
        return -1;
    }
    PyObject* capsule = PyCapsule_New(holder, kCapsuleName, delete_holder);
    if (!capsule) {
        delete holder;
        return -1;
    }
    PyObject* hook = PyCFunction_New(&clear_cache_def, capsule);
    PyObject* stop = PyCFunction_New(&stop_def, capsule);
    PyObject* atexit = PyImport_ImportModule("atexit");
    PyObject* registered = atexit && stop ? PyObject_CallMethod(atexit, "register", "O", stop) : nullptr;
    bool ok = hook && registered && forwarder->start(hook);
    Py_XDECREF(registered);
    Py_XDECREF(atexit);
    Py_XDECREF(stop);
    Py_XDECREF(hook);
    if (!ok) {
        PyObject* error = PyErr_GetRaisedException();
        forwarder->stop();
        PyErr_SetRaisedException(error);
        Py_DECREF(capsule);
        return -1;
    }
    g_capsule = capsule;
    return 0;
}

}  // namespace quor::py
