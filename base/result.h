#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace sp {

// The failure of fallible work (network, XML, files): a message that names
// the place, such as "manifest: no version element". The caller decides what
// the user sees. `code` tells failures apart where a caller must (the desktop
// device's exit status); 0 where nobody asks.
struct Error {
    std::string message;
    int code { 0 };
};

// A failure at `place`, the one form of every message: "place: why"
// ("manifest: no version element", "storage: claim: database is locked").
inline Error failure(std::string_view place, std::string_view why, int code = 0)
{
    std::string message(place);
    message += ": ";
    message += why;
    return Error { std::move(message), code };
}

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
    // Moves the value out; only valid when ok().
    T release_value() { return std::move(std::get<T>(m_value)); }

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
    void release_value() { }

private:
    std::optional<Error> m_error;
};

} // namespace sp

// Evaluates `expr`, a Result; on failure returns its Error from the enclosing
// function (whose own Result type takes it), else yields the value:
//     auto doc = SP_TRY(parse_xml(bytes));
// A GNU statement expression, as g++ and clang both accept.
#define SP_TRY(expr)                                                                                                   \
    __extension__({                                                                                                    \
        auto sp_try_result_ = (expr);                                                                                  \
        if (!sp_try_result_.ok())                                                                                      \
            return sp_try_result_.error();                                                                             \
        sp_try_result_.release_value();                                                                                \
    })
