#pragma once
// The result of a piece of work handed back to the loop: a value, or the exception the
// work threw.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace dz::loop {

template <class T>
struct Outcome {
    static_assert(!std::is_reference_v<T>, "an outcome holds a value");

    std::optional<T> value;    // set when the work succeeded
    std::exception_ptr error;  // set when it threw

    bool succeeded() const noexcept { return !error; }

    // The value, or the work's exception rethrown.
    T get() && {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct Outcome<void> {
    std::exception_ptr error;

    bool succeeded() const noexcept { return !error; }
    void get() && {
        if (error) std::rethrow_exception(error);
    }
};

// The message of a caught error: what() of a std::exception, else `otherwise`.
inline std::string errorDescription(const std::exception_ptr& error, std::string_view otherwise) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string(otherwise);
    }
}

// Calls `f` and captures what it returns or throws.
template <class F>
auto captureOutcome(F& f) noexcept -> Outcome<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    Outcome<R> outcome;
    try {
        if constexpr (std::is_void_v<R>) {
            f();
        } else {
            outcome.value.emplace(f());
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

}  // namespace dz::loop
