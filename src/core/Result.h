#pragma once

// First, so that moc can read the headers of QObjects that include this one: it fails on the
// standard library's <concepts> unless Qt's global header was read before it.
#include <QtGlobal>

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace daloro {

// The failing side of a Result, so that a value and an error of the same type never mix up:
//     return fail(AuthError::signedOut());
template<typename E> struct Failure
{
    E error;
};

template<typename E> [[nodiscard]] Failure<std::decay_t<E>> fail(E &&error)
{
    return {std::forward<E>(error)};
}

// A value or the error that prevented it. Errors travel as values: nothing here throws across
// the event loop. Reading the side that is not there is a programming error (asserted).
template<typename T, typename E> class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {}
    template<typename F>
    requires std::constructible_from<E, F> Result(Failure<F> failure)
        : m_state(std::in_place_index<1>, E(std::move(failure.error)))
    {}

    [[nodiscard]] bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    [[nodiscard]] T &value() & { return std::get<0>(m_state); }
    [[nodiscard]] const T &value() const & { return std::get<0>(m_state); }
    [[nodiscard]] T &&value() && { return std::get<0>(std::move(m_state)); }
    [[nodiscard]] const E &error() const { return std::get<1>(m_state); }

    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

    [[nodiscard]] T valueOr(T fallback) const & { return ok() ? value() : std::move(fallback); }

    bool operator==(const Result &) const = default;

private:
    std::variant<T, E> m_state;
};

// A Result that carries no value: success, or an error.
template<typename E> class [[nodiscard]] Result<void, E>
{
public:
    Result() = default;
    template<typename F>
    requires std::constructible_from<E, F> Result(Failure<F> failure)
        : m_error(E(std::move(failure.error)))
    {}

    [[nodiscard]] bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const E &error() const { return *m_error; }

    bool operator==(const Result &) const = default;

private:
    std::optional<E> m_error;
};

} // namespace daloro
