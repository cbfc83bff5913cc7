#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace sp {

// The failure of fallible work (network, XML, files): a message that names
// the place, such as "manifest: no version element". The caller decides what
// the user sees.
struct Error {
    std::string message;
};

// A value or an Error.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    Result(Error error)
        : m_value(std::move(error))
    {
    }

    bool ok() const { return std::holds_alternative<T>(m_value); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(m_value); }
    T const& value() const { return std::get<T>(m_value); }
    T& operator*() { return value(); }
    T const& operator*() const { return value(); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    Error const& error() const { return std::get<Error>(m_value); }

private:
    std::variant<T, Error> m_value;
};

// Success with nothing to return, or an Error.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
    {
    }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    Error const& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace sp
