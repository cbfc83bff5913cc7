/*
 * Builds clips from a small fixture package on disk and checks the finished objects against what
 * the package's XML lays out. Each test starts a runtime on that package and asks its library for
 * a module or a library clip. It then reads the resulting tree by name or path, moves its timeline
 * with goto_and_stop or frame ticks, and compares properties. Failures come back as results
 * carrying a message, so the error tests compare text instead of catching exceptions. One test
 * changes a file, and it works on its own copy so that the shared fixture stays as it is.
 */
#include "platform/assets/library.h"
#include "platform/runtime.h"
#include "tests/support/test_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace sp {
namespace {

// The macro has to expand to a string literal, because it is joined to "/package" by literal
// concatenation at compile time.
std::string const package = STARPICK_ASSETS_TEST_DATA "/package";

test::TestRuntimeOptions on_fixture_package() { return { .asset_dir = package }; }

// Finds a descendant by its slash-separated path and casts it to the wanted type. A dynamic_cast
// of null gives null, so a missing path and a child of another type both end in the throw, which
// fails the running test with the path in the message. The reference owns nothing: the parent's
// tree must outlive it.
template <typename T> T& child(Container const& parent, std::string_view path)
{
    DisplayObject* found = parent.find(path);
    T* typed = dynamic_cast<T*>(found);
    if (!typed)
        throw std::runtime_error("no child " + std::string(path) + " of the expected kind");
    return *typed;
}

// A measurer that makes every text 10 units high per line of 50 characters.
class FixedMeasurer final : public TextMeasurer {
public:
    Point measure(std::string const& text, Style const&, double) const override
    {
        // The division is between integers: 6 bytes give 1 + 0 lines and a height of 10, while 50
        // bytes give 1 + 1 lines and 20. The size counts bytes, not characters.
        return { 50, 10.0 * static_cast<double>(1 + text.size() / 50) };
    }
};

TEST(LibraryBaseName, StripsTheProfileSuffixOnly)
{
    struct Case {
        char const* path;
        char const* base;
    };
    // A suffix is cut only when it is two groups made wholly of digits, each after a dash, with a
    // name left in front. So "main-720" has one group too few, "main-720-" has an empty second
    // group, "main-7a0-1280" has a letter in a group, and "-720-1280" would leave nothing; all
    // four come back unchanged. Earlier dashes belong to the name, as in "a-b".
    constexpr Case cases[] = {
        { "intro-720-1280", "intro" },
        { "pages/p2_4-1080-1920", "pages/p2_4" },
        { "pages/p2_1-480-800", "pages/p2_1" },
        { "loader1-480-800", "loader1" },
        { "starMan113-720-1280", "starMan113" },
        { "bg", "bg" },
        { "x", "x" },
        { "main-720", "main-720" },
        { "main-720-", "main-720-" },
        { "main-7a0-1280", "main-7a0-1280" },
        { "-720-1280", "-720-1280" },
        { "a-b-720-1280", "a-b" },
        { "", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(Library::base_name(c.path), c.base) << c.path;
}

TEST(LibraryModule, BuildsTheAuthoredTreeWithoutBeginningIt)
{
    test::TestRuntime t(on_fixture_package());
    FixedMeasurer measurer;
    // The height expected of title further down comes from this measurer, which makes it
    // independent of real fonts.
    t.rt().set_text_measurer(&measurer);
    Library& library = t.rt().library();
    EXPECT_TRUE(library.module_exists("intro-720-1280"));
    EXPECT_FALSE(library.module_exists("intro-480-800"));

    auto made = library.create_module("intro-720-1280");
    ASSERT_TRUE(made) << made.error().message;
    // The first star unwraps the result and the second the pointer inside it; the ASSERT above
    // must come first, since a failed result holds no clip.
    Clip& root = **made;
    EXPECT_FALSE(root.has_begun()) << "the loader begins a module";
    EXPECT_EQ(root.total_frames(), 333);
    EXPECT_EQ(root.source, "intro-720-1280");

    std::vector<std::string> names;
    for (auto const& c : root.children())
        names.push_back(c->name);
    // Comparing vectors checks the order as well as the names, so this also pins the stacking of
    // the children.
    EXPECT_EQ(names, (std::vector<std::string> { "bg", "dialog", "spinner", "title", "masker", "btn1" }));

    auto& bg = child<Picture>(root, "bg");
    EXPECT_EQ(bg.source, "pic/dot.png");
    EXPECT_EQ(bg.image()->width(), 2);
    // The picture is 2 pixels wide, so a scale of 360 spreads it over 720 units, the first number
    // in the module's name.
    EXPECT_EQ(bg.scale_x, 360);
    EXPECT_EQ(bg.scale_y, 640);
    EXPECT_FALSE(bg.smoothing);

    // A library instance: begun, placed by the instance's attributes, with its own children.
    auto& dialog = child<Clip>(root, "dialog");
    EXPECT_TRUE(dialog.has_begun());
    EXPECT_EQ(dialog.source, "Dialog");
    EXPECT_EQ(dialog.x, 360);
    EXPECT_EQ(dialog.y, 640);
    EXPECT_EQ(dialog.total_frames(), 20);
    auto& panel = child<Symbol>(dialog, "panel");
    EXPECT_EQ(panel.source, "art/panel.svg");
    EXPECT_EQ(panel.content_bounds().x, -200);
    EXPECT_EQ(child<TextField>(dialog, "txt").text(), "正在下载中...");
    // For an object without an asset file of its own, source names the definition it was written
    // in, here the library clip Dialog. The inline spinner below reports the module's name for the
    // same reason.
    EXPECT_EQ(child<TextField>(dialog, "txt").source, "Dialog");
    auto& progress = child<Clip>(dialog, "progressBar");
    EXPECT_FALSE(progress.visible);
    EXPECT_TRUE(progress.has_begun());
    auto& bar = child<Shape>(dialog, "progressBar/bar");
    EXPECT_EQ(bar.x, -150);
    // Scale 0 in x with scale 1 in y leaves the bar with no width but its full height.
    EXPECT_EQ(bar.scale_x, 0);
    EXPECT_EQ(bar.scale_y, 1);
    // An ASSERT, because the next two checks index into the fills and must not run on a shorter
    // list.
    ASSERT_EQ(bar.fills().size(), 2u);
    EXPECT_EQ(bar.fills()[0].color, Color::hex(0x23CBF2));
    EXPECT_EQ(bar.fills()[1].figure, Shape::Figure::Ellipse);
    auto& btn = child<Clip>(dialog, "btn");
    EXPECT_EQ(btn.source, "Button");
    EXPECT_TRUE(btn.hand_cursor);
    EXPECT_FALSE(btn.is_playing()) << "Button waits on its first frame";
    EXPECT_EQ(child<TextField>(btn, "label").text(), "确定");
    EXPECT_FALSE(child<TextField>(btn, "label").mouse_enabled);
    auto& glow = child<Symbol>(dialog, "glow");
    // The library has already begun the dialog, so its timeline has set this value; the root, not
    // yet begun, has had no frame applied.
    EXPECT_EQ(glow.alpha, 0) << "the dialog's first frame was applied";
    EXPECT_DOUBLE_EQ(glow.scale_x, 0.8);
    EXPECT_EQ(glow.tint, (Tint { Color::hex(0xFFD700), 0.5 }));

    // An inline clip that waits, holding an instance of another library clip.
    auto& spinner = child<Clip>(root, "spinner");
    EXPECT_TRUE(spinner.has_begun());
    EXPECT_FALSE(spinner.is_playing());
    EXPECT_EQ(spinner.total_frames(), 12);
    EXPECT_EQ(spinner.source, "intro-720-1280");
    EXPECT_EQ(child<Symbol>(spinner, "star/shine").source, "art/sized.svg");

    auto& title = child<TextField>(root, "title");
    EXPECT_EQ(title.text(), "标题");
    EXPECT_EQ(title.type, TextKind::Input);
    EXPECT_EQ(title.align, TextAlign::Center);
    EXPECT_EQ(title.style.size, 36);
    EXPECT_EQ(title.style.letter_spacing, 2);
    EXPECT_EQ(title.color, Color::hex(0x23CBF2));
    // The C++ literal doubles the backslash; the field holds 0-9\-, where the backslash makes the
    // last dash a plain character instead of a range.
    EXPECT_EQ(title.restrict, "0-9\\-");
    EXPECT_EQ(title.max_chars, 11);
    EXPECT_TRUE(title.allows(U'7'));
    EXPECT_FALSE(title.allows(U'a'));
    // The two characters of the title are far below 50 bytes, so FixedMeasurer answers one line,
    // 10 high.
    EXPECT_EQ(title.content_bounds().h, 10) << "the field measures with the runtime's measurer";

    auto& masker = child<Shape>(root, "masker");
    EXPECT_DOUBLE_EQ(masker.alpha, 0.7);
    EXPECT_TRUE(masker.mouse_enabled);
    EXPECT_FALSE(masker.mouse_children);
    EXPECT_TRUE(masker.hand_cursor);

    // The root's timeline shows btn1 from frame 79 once the module begins.
    auto& btn1 = child<Clip>(root, "btn1");
    // Beginning the root applies its first frame, which hides btn1. The visibility checks depend
    // on this call, as the library left the root unbegun.
    root.begin();
    EXPECT_FALSE(btn1.visible);
    root.goto_and_stop(79);
    EXPECT_TRUE(btn1.visible);
}

TEST(LibraryModule, RegisteredClassIsUsedForTheRoot)
{
    // Adds nothing to Clip but a type of its own, which the dynamic_cast below can recognise.
    struct Page final : Clip {
        explicit Page(Runtime& rt)
            : Clip(rt.clips())
        {
        }
    };
    // Sets in its constructor the two things the test looks for afterwards: a cursor flag the
    // layout could overwrite, and a frame action that counts its runs.
    struct Knob final : Clip {
        explicit Knob(Runtime& rt)
            : Clip(rt.clips())
        {
            hand_cursor = true;
            // Registered during construction, so it is in place before the library begins the
            // instance and frame 1 is entered. It captures this, so it is only good while the clip
            // lives.
            set_frame_action(1, [this] { ++entered; });
        }
        int entered { 0 };
    };
    test::TestRuntime t(on_fixture_package());
    // The class is registered under the base name, without a profile suffix, yet it serves the
    // module "pages/p2_1-480-800" requested below. The clip's source still keeps the full name.
    t.rt().classes().add("pages/p2_1", [](Runtime& rt) { return std::make_shared<Page>(rt); });
    t.rt().classes().add("Button", [](Runtime& rt) { return std::make_shared<Knob>(rt); });

    auto page = t.rt().library().create_module("pages/p2_1-480-800");
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_NE(dynamic_cast<Page*>(page->get()), nullptr);
    EXPECT_EQ((*page)->source, "pages/p2_1-480-800");
    auto* knob = dynamic_cast<Knob*>((*page)->find("allMc/btn0"));
    ASSERT_NE(knob, nullptr) << "library clips use their registered class too";
    EXPECT_EQ(knob->entered, 1) << "an instance is begun once it is built";
    EXPECT_EQ(knob->total_frames(), 2) << "the layout gives the frames";
    EXPECT_TRUE(knob->hand_cursor) << "attributes the instance does not give are left to the class";
    EXPECT_EQ(knob->x, 60);
    EXPECT_NE(knob->child_by_name("label"), nullptr);

    auto plain = t.rt().library().create_module("bg");
    ASSERT_TRUE(plain) << plain.error().message;
    Clip const& plain_root = **plain;
    // On a reference to a polymorphic object typeid gives the real type, so a subclass would fail
    // here, where a dynamic_cast to Clip would accept it.
    EXPECT_EQ(typeid(plain_root), typeid(Clip)) << "no class registered: a plain clip";

    // A factory may return null; the library turns that into an error naming the file and the
    // class instead of handing out an empty pointer.
    t.rt().classes().add("Star", [](Runtime&) { return std::shared_ptr<Clip>(); });
    auto refused = t.rt().library().create("Star");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "library/Star.xml: class Star made no clip");
}

TEST(LibraryTimeline, KeyframesInterpolateWithTheEaseOfTheEarlierKey)
{
    struct Case {
        int frame;
        double x;
        double alpha;
        bool flash;
        bool blink;
    };
    // Worked values for x, which goes 0, 100, 200 at frames 5, 15 and 25. Frame 8 is t = 3/10, and
    // quadIn gives 0.09, so x is 9. Frame 20 is t = 5/10 of the second span, and quadOut gives 1 -
    // 0.25 = 0.75, so x is 100 + 75. Frame 21 gives 1 - 0.16 = 0.84, so 184.
    constexpr Case cases[] = {
        { 1, 0, 0, false, false }, // before the first key: the first key's values
        { 5, 0, 0, false, false }, // on the first key
        { 8, 9, 0.09, false, true }, // quadIn from frame 5: t = 0.3
        { 10, 25, 0.25, true, true }, // quadIn: t = 0.5
        { 15, 100, 1, true, true }, // on the middle key
        { 20, 175, 1, true, true }, // quadOut from frame 15 (x); alpha's last key holds
        { 21, 184, 1, false, true }, // after the span of flash
        { 25, 200, 1, false, true }, // on the last key
        { 30, 200, 1, false, true }, // after the last key: held
    };
    test::TestRuntime t(on_fixture_package());
    for (auto const& c : cases) {
        // A new Mover for each row, so that no row depends on the frame the one before it left
        // behind.
        auto made = t.rt().library().create("Mover");
        ASSERT_TRUE(made) << made.error().message;
        Clip& mover = **made;
        mover.goto_and_stop(c.frame);
        // Shows that the jump landed on the frame asked for; otherwise the values below would
        // belong to another frame.
        ASSERT_EQ(mover.current_frame(), c.frame);
        auto& dot = child<Shape>(mover, "dot");
        EXPECT_NEAR(dot.x, c.x, 1e-9) << "frame " << c.frame;
        EXPECT_NEAR(dot.alpha, c.alpha, 1e-9) << "frame " << c.frame;
        EXPECT_EQ(dot.y, 9) << "an unkeyed property keeps its static value";
        EXPECT_EQ(child<Shape>(mover, "flash").visible, c.flash) << "frame " << c.frame;
        EXPECT_EQ(child<Shape>(mover, "blink").visible, c.blink) << "frame " << c.frame;
    }
}

TEST(LibraryTimeline, TintInterpolatesPerChannel)
{
    test::TestRuntime t(on_fixture_package());
    auto made = t.rt().library().create("Mover");
    ASSERT_TRUE(made) << made.error().message;
    (*made)->goto_and_stop(6);
    auto& tinted = child<Shape>(**made, "tinted");
    // The three channels have different expected values, so swapped channels or one factor applied
    // to a packed number would show.
    EXPECT_EQ(tinted.tint.color, (Color { 128, 64, 32 }));
    EXPECT_DOUBLE_EQ(tinted.tint.amount, 0.5);
}

TEST(LibraryTimeline, LeavesUnanimatedAndRemovedChildrenToTheCode)
{
    test::TestRuntime t(on_fixture_package());
    auto made = t.rt().library().create("Mover");
    ASSERT_TRUE(made) << made.error().message;
    Clip& mover = **made;
    auto& still = child<TextField>(mover, "still");
    EXPECT_EQ(still.x, 7);
    // The timeline has no keys for this field, so a position written by code must survive the jump
    // to frame 20.
    still.x = 50;
    // Takes a share in the ownership before the removal, so that dot can still be read once the
    // clip has let go of it.
    DisplayPtr dot = mover.child_ptr_at(mover.index_of(child<Shape>(mover, "dot")));
    mover.remove_child(*dot);
    mover.goto_and_stop(20);
    EXPECT_EQ(still.x, 50);
    // Still the value from frame 1; had the timeline kept hold of dot, frame 20 would have made it
    // 175.
    EXPECT_EQ(dot->x, 0) << "a child taken out of the clip is not animated any more";

    // Playing moves through the same states, one frame a tick.
    auto again = t.rt().library().create("Mover");
    ASSERT_TRUE(again);
    // The clip starts on frame 1, so nine ticks bring it to frame 10, where x is 25 as in the
    // table of the test above.
    t.frames(9);
    EXPECT_EQ((*again)->current_frame(), 10);
    EXPECT_NEAR(child<Shape>(**again, "dot").x, 25, 1e-9);
}

TEST(LibraryTimeline, InstancesAreIndependent)
{
    test::TestRuntime t(on_fixture_package());
    auto a = t.rt().library().create("Button");
    auto b = t.rt().library().create("Button");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->get(), b->get());
    (*a)->goto_and_stop(2);
    EXPECT_FALSE(child<Shape>(**a, "up").visible);
    EXPECT_TRUE(child<Shape>(**a, "down").visible);
    EXPECT_TRUE(child<Shape>(**b, "up").visible);
    EXPECT_FALSE(child<Shape>(**b, "down").visible);
}

TEST(LibraryErrors, BadClipsAreErrorsThatNameThePlace)
{
    struct Case {
        char const* name;
        char const* message;
    };
    constexpr Case cases[] = {
        { "Nowhere", "library/Nowhere.xml: no such file" },
        { "Self", "library/Self.xml:3: library/Self.xml: clip Self contains itself (Self > Self)" },
        { "Ping",
            "library/Ping.xml:1: library/Pong.xml:1: library/Ping.xml: clip Ping contains itself (Ping > "
            "Pong > Ping)" },
        { "BadRef", "library/BadRef.xml:2: library/Nowhere.xml: no such file" },
        { "MissingArt", "library/MissingArt.xml:2: art/missing.svg: no such file" },
        { "EscapingArt", "library/EscapingArt.xml:2: ../outside.png: not a path inside the package" },
        { "BrokenPicture", "library/BrokenPicture.xml:2: pic/not-a-picture.jpg: not a JPEG or PNG picture" },
        { "Unclosed", "library/Unclosed.xml:3: not well-formed XML (Start-end tags mismatch)" },
        { "../modules/bg", "library clip \"../modules/bg\": not a clip name" },
        { "", "library clip \"\": not a clip name" },
        { "/Star", "library clip \"/Star\": not a clip name" },
        { "dialogs//Star", "library clip \"dialogs//Star\": not a clip name" },
        { "dialogs/", "library clip \"dialogs/\": not a clip name" },
        { "dialogs/Nowhere", "library/dialogs/Nowhere.xml: no such file" },
        // Eight small files, each placing ten copies of the next: ten million objects.
        { "Boom0",
            "library/Boom0.xml:1: library/Boom1.xml:1: library/Boom2.xml:1: library/Boom3.xml:1: "
            "library/Boom4.xml:1: library/Boom5.xml:1: library/Boom0.xml: builds more than 10000 objects" },
    };
    test::TestRuntime t(on_fixture_package());
    for (auto const& c : cases) {
        auto made = t.rt().library().create(c.name);
        ASSERT_FALSE(made) << c.name;
        // Only the start is compared, which leaves room for further detail after it; the whole
        // message is printed on a mismatch.
        EXPECT_TRUE(made.error().message.starts_with(c.message)) << made.error().message;
    }
    // A failed build leaves nothing running.
    EXPECT_EQ(t.rt().clips().live_count(), 0u);
    // The count starts again with each create: a small clip after the refused one is made.
    EXPECT_TRUE(t.rt().library().create("Boom6").ok());

    auto missing = t.rt().library().create_module("nowhere-720-1280");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "modules/nowhere-720-1280.xml: no such file");
    // This would resolve to library/Button.xml, a file the package does have, but the step up out
    // of modules is refused. The existence query must then answer false for the same name.
    auto escaping = t.rt().library().create_module("../library/Button");
    ASSERT_FALSE(escaping);
    EXPECT_EQ(escaping.error().message, "modules/../library/Button.xml: not a path inside the package");
    EXPECT_FALSE(t.rt().library().module_exists("../library/Button"));
}

TEST(LibraryCache, ParsesEachFileOnce)
{
    auto dir = std::filesystem::path(testing::TempDir()) / "library_cache_package";
    // Clears what a broken-off run may have left: a recursive copy without an overwrite option
    // throws on files that already exist.
    std::filesystem::remove_all(dir);
    std::filesystem::copy(package, dir, std::filesystem::copy_options::recursive);
    test::TestRuntime t({ .asset_dir = dir.string() });

    auto first = t.rt().library().create("Button");
    ASSERT_TRUE(first) << first.error().message;
    // The temporary stream is closed at the end of the statement, so the broken text is on disk
    // before the next create. Parsing it again would fail, so success proves that the file was not
    // read twice.
    std::ofstream(dir / "library" / "Button.xml") << "<clip";
    auto second = t.rt().library().create("Button");
    ASSERT_TRUE(second) << "the parsed definition is kept: " << second.error().message;
    EXPECT_EQ((*second)->num_children(), 3);
    // A failed ASSERT returns before this line; the removal at the top then cleans up on the next
    // run.
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace sp
