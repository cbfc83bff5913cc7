#include "host/app_shell.h"
#include "host/host.h"
#include "platform/runtime.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

namespace starpick {
namespace {

// A module that leaves work behind: a tween completion, a timer, a reply handler
// and a load completion, all of which arrive after the module was replaced.
class Busy final : public sp::Module {
public:
    Busy(sp::Runtime& rt, int& late_calls)
        : sp::Module(rt)
        , m_late(late_calls)
    {
    }
    void init() override
    {
        auto& rt = runtime();
        auto dot = std::make_shared<sp::Shape>();
        dot->fill_rect({ 0, 0, 10, 10 }, sp::Color {});
        add_child(dot);
        rt.tweens().to(*this, 1.0, sp::TweenSpec().alpha(0).on_complete(sp::guarded(this, [this] { ++m_late; })));
        timer = std::make_unique<sp::Timer>(rt.timers(), 500);
        timer->on_tick = [this] { ++m_late; };
        timer->start();
        rt.services().http->get_text("http://content.test/slow", sp::guarded(this, [this](auto&&) { ++m_late; }));
        host_of(rt)->loadModule(*this, "probe");
    }
    std::unique_ptr<sp::Timer> timer;

private:
    int& m_late;
};

TEST(Lifetimes, WorkLeftBehindByAReplacedModuleDoesNothing)
{
    int late = 0;
    sp::test::TestRuntime t({ .asset_dir = HOST_TEST_DATA });
    t.rt().classes().add("probe", [&](sp::Runtime& rt) { return std::make_shared<Busy>(rt, late); });
    Host& host = install_app(t.rt(), t.server_url());
    auto busy = std::make_shared<Busy>(t.rt(), late);
    busy->begin();
    host.pageContainer.add_child(busy);
    busy.reset();
    // The page is replaced before any of its work has finished; the replacement
    // is itself a Busy, replaced again in the same way.
    host.loadModule(host.pageContainer, "probe");
    t.frames(1);
    host.pageContainer.remove_children();
    for (auto id : t.http.open_matching("/slow"))
        t.http.reply(id, "late");
    t.advance_ms(2000);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(host.pageContainer.num_children(), 0);
}

} // namespace
} // namespace starpick
