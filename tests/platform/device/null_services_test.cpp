// A runtime given no device services puts its null objects in their place:
// every pointer is set, and what needs a missing service fails where the
// caller sees it.

#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sp {
namespace {

// A runtime made with an empty Services. The order of the members matters: random is handed to rt,
// so it must be built before it and destroyed after it.
struct Bare {
    SeededRandom random { 1 };
    Runtime rt { RuntimeOptions { 720, 1280, STARPICK_ASSET_DIR }, random, Services {} };
};

TEST(NullServices, EveryServiceIsSet)
{
    Bare b;
    Services const& s = b.rt.services();
    EXPECT_TRUE(s.http && s.files && s.accelerometer && s.device && s.identifier && s.sound && s.lifecycle && s.events);
}

TEST(NullServices, EveryRequestFailsOnTheNextTickNamingTheAddress)
{
    Bare b;
    auto& http = *b.rt.services().http;
    // Two layers: an empty optional means not answered yet, and the Result inside it tells success
    // from failure. The test needs both, to tell a late failure from silence.
    std::optional<Result<std::string>> text;
    std::optional<Result<std::vector<std::uint8_t>>> bytes;
    int progress = 0;
    http.get_text("http://content.test/a", [&](Result<std::string> r) { text = std::move(r); });
    http.get_bytes(
        "http://content.test/b", [&](std::int64_t, std::int64_t) { ++progress; },
        [&](Result<std::vector<std::uint8_t>> r) { bytes = std::move(r); });
    EXPECT_FALSE(text) << "no answer inside the call";
    b.rt.tick();
    // Stops the test if an answer is still due, since the lines below read through both optionals.
    ASSERT_TRUE(text && bytes);
    ASSERT_FALSE(*text);
    EXPECT_EQ(text->error().message, "http: no network service for http://content.test/a");
    ASSERT_FALSE(*bytes);
    EXPECT_EQ(bytes->error().message, "http: no network service for http://content.test/b");
    EXPECT_EQ(progress, 0);
}

TEST(NullServices, ACancelledRequestIsNeverAnswered)
{
    Bare b;
    auto& http = *b.rt.services().http;
    // The two callbacks add different amounts so that the sum tells them apart: 1 is the kept
    // request answered once, 2 would be twice, and 10 or more means the cancelled one was
    // answered.
    int answers = 0;
    RequestId kept = http.get_text("http://content.test/kept", [&](auto&&) { ++answers; });
    RequestId dropped = http.get_text("http://content.test/dropped", [&](auto&&) { answers += 10; });
    EXPECT_NE(kept, dropped);
    http.cancel(dropped);
    b.rt.tick();
    // A second tick, to catch an answer that comes late or is repeated.
    b.rt.tick();
    EXPECT_EQ(answers, 1);
}

TEST(NullServices, NoFileExistsAndEveryReadAndWriteFails)
{
    Bare b;
    auto& files = *b.rt.services().files;
    using Root = FileStorage::Root;
    EXPECT_FALSE(files.exists(Root::Private, "star/setting.xml"));
    // The synchronous calls return their failure at once; only write_bytes_async below waits for a
    // tick.
    auto read = files.read_text(Root::Private, "star/setting.xml");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "files: no storage service to read star/setting.xml");
    auto written = files.write_text(Root::Private, "star/setting.xml", "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "files: no storage service to write star/setting.xml");

    std::optional<Result<void>> done;
    files.write_bytes_async(Root::Documents, "star/starupdata.apk", { 1, 2, 3 }, [&](Result<void> r) { done = r; });
    EXPECT_FALSE(done) << "told after the call, as a real write is";
    b.rt.tick();
    ASSERT_TRUE(done);
    ASSERT_FALSE(*done);
    EXPECT_EQ(done->error().message, "files: no storage service to write star/starupdata.apk");
}

TEST(NullServices, NoSensorNoIdentifierAndNothingShown)
{
    Bare b;
    auto const& s = b.rt.services();
    EXPECT_FALSE(s.accelerometer->is_supported());
    int samples = 0;
    auto subscription = s.accelerometer->subscribe([&](Acceleration const&) { ++samples; });
    // Subscribing gives a valid subscription even with no sensor, so callers need no special case;
    // it simply brings no samples.
    EXPECT_TRUE(subscription);
    b.rt.tick();
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(s.identifier->getsn(1).kind, IdentifierReply::Kind::Absent);
    EXPECT_EQ(s.device->shared_folder("star"), "/nonexistent/star");
}

TEST(NullServices, ServicesGivenAreKept)
{
    // Declared before the runtime, which keeps a pointer to it, so that it outlives the runtime.
    struct OneSound final : SoundPlayer {
        void play(std::string const& path) override { played = path; }
        std::string played;
    } sound;
    SeededRandom random { 1 };
    Services given;
    given.sound = &sound;
    Runtime rt(RuntimeOptions {}, random, given);
    EXPECT_EQ(rt.services().sound, &sound);
    rt.services().sound->play("rock.mp3");
    EXPECT_EQ(sound.played, "rock.mp3");
    // Giving one service does not turn off the filling in of the others.
    EXPECT_NE(rt.services().http, nullptr);
}

} // namespace
} // namespace sp
