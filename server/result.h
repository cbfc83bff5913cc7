// Small result types shared by the server's storage, handlers and options.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace starpick::server {

// A value, or a message that names the place where the work failed.
template <class T> class Result {
public:
    // A successful result holding `value`.
    static Result success(T value)
    {
        Result r;
        r.m_value.emplace(std::move(value));
        return r;
    }
    // A failed result; `message` starts with the place, e.g. "storage: draw: ...".
    static Result failure(std::string message)
    {
        Result r;
        r.m_error = std::move(message);
        return r;
    }

    // True when the result holds a value.
    bool ok() const { return m_value.has_value(); }
    // The value; only valid when ok().
    T& value() { return *m_value; }
    T const& value() const { return *m_value; }
    // The failure message; empty when ok().
    std::string const& error() const { return m_error; }

private:
    std::optional<T> m_value {};
    std::string m_error {};
};

// The value of work that produces nothing but success or failure.
struct Done { };
using Status = Result<Done>;

// A successful Status.
inline Status done() { return Status::success(Done {}); }

} // namespace starpick::server
