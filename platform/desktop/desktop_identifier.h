#pragma once

#include "platform/device/native.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sp {

// Whether the phone has the device-identifier extension.
enum class ExtensionPresence { Present, Absent };

// The device-identifier extension on the desktop. "getsn" answers, for any
// argument, the identifier given on the command line; else the one kept in
// DATA/private/device-id; else a new one of 15 decimal digits (from the seed
// when there is one, else from the operating system's random source), which is
// then kept there. An absent extension answers Kind::Absent.
class DesktopIdentifier final : public DeviceIdentifier {
public:
    struct Config {
        std::string data_dir;
        std::optional<std::string> given {};
        std::optional<std::uint64_t> seed {};
        ExtensionPresence presence { ExtensionPresence::Present };
    };
    explicit DesktopIdentifier(Config config);

    IdentifierReply getsn(int argument) override;

    // The file that keeps a generated identifier.
    std::string stored_path() const { return m_config.data_dir + "/private/device-id"; }
    // 15 decimal digits made from a seed.
    static std::string digits_from_seed(std::uint64_t seed);

private:
    std::string identifier();

    Config m_config;
    std::optional<std::string> m_identifier {};
};

} // namespace sp
