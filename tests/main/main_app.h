#pragma once

// The main screen on the test runtime: the Host installed, the main screen
// loaded into the page layer, and helpers to answer its requests.

#include "host/host.h"
#include "main/main_screen.h"
#include "protocol/records.h"
#include "tests/support/test_runtime.h"

#include <optional>
#include <string>
#include <vector>

namespace starpick::test {

// Address parts of the main screen's requests.
inline constexpr char const* all_part = "getAdvInfoByFlag?flag=all";
inline constexpr char const* prizes_part = "sendPrize!queryMyPrizes";
inline constexpr char const* numbered_part = "getAdvInfoByFlag?flag=";

class MainApp {
public:
    explicit MainApp(sp::test::TestRuntimeOptions options = {});

    sp::test::TestRuntime t;
    Host* host { nullptr };

    // The main screen on the page layer, or null.
    MainScreen* screen() const;
    // Ticks until an open request whose address contains `part` exists (at
    // most 60 frames); its id, or nothing.
    std::optional<sp::RequestId> wait_for(std::string const& part);
    // Answers the open request whose address contains `part` and lets the
    // reply be handled; false when there was none.
    bool answer(std::string const& part, std::string const& body);
    bool fail(std::string const& part);
    // Answers the three steps of the first load (content "all", prizes and,
    // when both are empty, the numbered content).
    void first_load(std::string const& all, std::string const& prizes, std::string const& numbered = reply({}));
    // The addresses of the requests sent so far whose address contains `part`.
    std::vector<std::string> sent(std::string const& part) const;
    // The dialog in the Host's tip layer by its name, or null.
    sp::DisplayObject* tip(char const* name) const;
    // Taps the centre of a display object (press and release, one tick each).
    void tap(sp::DisplayObject const& object);

    // A reply document holding these `data` elements.
    static std::string reply(std::vector<std::string> const& records);
    // A content record of eight fields with this id.
    static std::string content(std::string const& id);
    // A prize record (nine fields).
    static std::string prize(std::string const& id, std::string const& status = "1", std::string const& redeemed = "0",
        std::string const& deliveryKind = "1");
};

} // namespace starpick::test
