// The update screen in the running app: the check, the download with its
// progress bar, the install request, the error dialog and its retries.

#include "platform/core/sha256.h"
#include "platform/runtime.h"
#include "tests/update/update_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace starpick {
namespace {

using sp::FileStorage;
using test::manifest;
using test::manifest_part;
using test::UpdateApp;

// Must equal the default apkPath of manifest(), because answer_check finds the download by this
// address.
constexpr char const* package_url = "http://dl.test/star.apk";
constexpr char const* package_path = "star/starupdata.apk";
constexpr char const* failure_text = "对不起您没有网络或者数据出错，请检查您的网络或者稍等片刻...";

// Answers the check with `reply` and returns the download it starts, if any.
std::optional<sp::RequestId> answer_check(UpdateApp& app, std::string const& reply)
{
    // An ASSERT macro returns void and cannot stand in a function with a result, so a missing
    // check is reported with EXPECT and then left by hand. The caller's own assertion on the
    // returned value ends the test.
    auto check = app.wait_for_request(manifest_part);
    EXPECT_TRUE(check);
    if (!check)
        return std::nullopt;
    app.t.http.reply(*check, reply);
    // One frame is enough for the reply to be handled and the download, if there is one, to be
    // opened. Callers that see nothing here know that this reply started no download.
    app.t.frames(1);
    auto open = app.t.http.open_matching(package_url);
    if (open.empty())
        return std::nullopt;
    return open.back();
}

// Lets a dialog finish growing.
void settle(UpdateApp& app) { app.t.advance_ms(600); }

// Looks the bar up from the screen each time, because a retry builds a new dialog and a kept
// pointer would belong to the old one. Gives null while no download dialog is open.
sp::Clip* progress_bar(UpdateApp& app)
{
    auto* tip = app.dialog("updataTip");
    return tip ? tip->child_as<sp::Clip>("progressBar") : nullptr;
}

sp::DisplayObject* bar(UpdateApp& app)
{
    auto* clip = progress_bar(app);
    return clip ? clip->child_by_name("bar") : nullptr;
}

// Start-up went on: the splash's wait ended and the first screen was asked for.
bool startup_went_on(UpdateApp const& app) { return app.loads_of("intro-720-1280") + app.loads_of("nav-720-1280") > 0; }

TEST(UpdateScreen, DownloadsANewerVersionWithProgressAndAsksForItsInstall)
{
    UpdateApp app;
    auto download = answer_check(app, manifest("1.2.4"));
    ASSERT_TRUE(download);
    auto const* request = app.t.http.find(*download);
    EXPECT_EQ(request->url, package_url);
    EXPECT_TRUE(request->streamed);

    auto* tip = app.dialog("updataTip");
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->source, "UpdataTip0");
    EXPECT_EQ(tip->child_as<sp::TextField>("txt")->text(), "摘星星正在下载中...");
    EXPECT_EQ(app.screen()->txtTipContainer->num_children(), 2) << "the inner container and the dialog";
    ASSERT_TRUE(progress_bar(app));
    EXPECT_FALSE(progress_bar(app)->visible) << "hidden until the first report";

    // The dialog grows from its centre while the screen dims.
    auto& con = *app.screen()->txtTipContainer;
    // Checked before more time passes: answer_check has only run the frame that opened the dialog,
    // so the container still has its starting size and is fully transparent.
    EXPECT_DOUBLE_EQ(con.scale_x, 0.01);
    EXPECT_DOUBLE_EQ(con.alpha, 0);
    settle(app);
    EXPECT_DOUBLE_EQ(con.scale_x, 1);
    EXPECT_DOUBLE_EQ(con.scale_y, 1);
    EXPECT_DOUBLE_EQ(con.alpha, 1);
    EXPECT_TRUE(app.screen()->masker->visible);
    EXPECT_DOUBLE_EQ(app.screen()->masker->alpha, 0.8);

    struct Report {
        std::int64_t received, total;
        double scale;
    };
    // Each report needs a frame before it shows. The scale is received over total, so 250 of 1000
    // gives 0.25, and 0 of 1000 already makes the bar visible although it has no width yet.
    for (Report r : { Report { 0, 1000, 0 }, { 250, 1000, 0.25 }, { 999, 1000, 0.999 }, { 1000, 1000, 1 } }) {
        app.t.http.progress(*download, r.received, r.total);
        app.t.frames(1);
        EXPECT_TRUE(progress_bar(app)->visible);
        EXPECT_DOUBLE_EQ(bar(app)->scale_x, r.scale) << r.received;
    }

    std::string body = "PK\x03\x04 the new package";
    app.t.http.reply(*download, body);
    app.t.frames(2);
    // The package is stored under a path relative to the documents root, while the installer is
    // given the shared path of the same file.
    EXPECT_EQ(app.t.files.get(FileStorage::Root::Documents, package_path), body);
    EXPECT_EQ(app.t.device.installs, std::vector<std::string>({ "/shared/star/starupdata.apk" }));
    // Handed to the installer: the notice says the package is being installed.
    EXPECT_EQ(tip->child_as<sp::TextField>("txt")->text(), "摘星星正在安装中...");

    // Installing: the dialog stays as the last report left it; start-up does not go on.
    app.t.advance_ms(3000);
    // Three seconds are well past the time in which start-up goes on after a check that finds
    // nothing new, so a screen that wrongly closed itself would be caught here. The install count
    // also shows that the request is made once and not repeated on later frames.
    EXPECT_TRUE(app.screen());
    ASSERT_TRUE(app.dialog("updataTip"));
    EXPECT_DOUBLE_EQ(bar(app)->scale_x, 1);
    EXPECT_FALSE(startup_went_on(app));
    EXPECT_EQ(app.t.device.installs.size(), 1u);
}

TEST(UpdateScreen, DownloadDialogShowsTheAppNameBeforeTheNotice)
{
    struct Case {
        char const* gamename; // empty: no element
        char const* shown;
    };
    constexpr Case cases[] = { { "摘星星", "摘星星正在下载中..." }, { "", "正在下载中..." } };
    for (auto const& c : cases) {
        UpdateApp app;
        // The installed version is 1.2.3, so 1.10.0 is newer only when the parts are compared as
        // numbers. Compared as text, "1.1" would sort before "1.2" and no dialog would open.
        ASSERT_TRUE(answer_check(app, manifest("1.10.0", c.gamename)));
        auto* tip = app.dialog("updataTip");
        ASSERT_TRUE(tip);
        EXPECT_EQ(tip->child_as<sp::TextField>("txt")->text(), c.shown);
    }
}

TEST(UpdateScreen, DownloadDialogShowsTheNewVersionAndThePackagesSize)
{
    UpdateApp app;
    auto download = answer_check(app, manifest("1.3.0"));
    ASSERT_TRUE(download);
    auto* tip = app.dialog("updataTip");
    ASSERT_TRUE(tip);
    auto* info = tip->child_as<sp::TextField>("info");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->text(), "新版本 1.3.0") << "the size is not known before the first report";
    // The total alone supplies the size, so a report with no bytes received is enough. 13002342 /
    // 1048576 is just under 12.4, which one decimal rounds to 12.4 MB.
    app.t.http.progress(*download, 0, 13002342);
    app.t.frames(1);
    EXPECT_EQ(info->text(), "新版本 1.3.0，大小 12.4 MB");
    // Of unknown length, the size shown once the package is in is what arrived.
    UpdateApp unknown;
    auto other = answer_check(unknown, manifest("1.3.0"));
    ASSERT_TRUE(other);
    // A total of -1 stands for an unknown length. The 100 bytes received so far are not shown as a
    // size, so the text keeps the version only.
    unknown.t.http.progress(*other, 100, -1);
    unknown.t.frames(1);
    auto* info2 = unknown.dialog("updataTip")->child_as<sp::TextField>("info");
    EXPECT_EQ(info2->text(), "新版本 1.3.0");
    unknown.t.http.reply(*other, std::string(3000, 'x'));
    unknown.t.frames(2);
    ASSERT_EQ(unknown.t.device.installs.size(), 1u);
    // The body has 3000 bytes, and 3000 / 1024 is about 2.93, which rounds up to 3 KB. The earlier
    // report of 100 bytes would have given 1 KB.
    EXPECT_EQ(info2->text(), "新版本 1.3.0，大小 3 KB");
    EXPECT_EQ(unknown.dialog("updataTip")->child_as<sp::TextField>("txt")->text(), "摘星星正在安装中...");
}

TEST(UpdateScreen, PackageSizesReadInKilobytesOrTenthsOfAMegabyte)
{
    struct Case {
        std::int64_t bytes;
        char const* shown;
    };
    // Kilobytes round up, so 1025 bytes read as 2 KB, and one byte short of a megabyte still reads
    // as 1024 KB. Megabytes round to the nearest tenth: 1.05 MB is 1101004.8 bytes, so 1101004
    // falls below the middle and 1101005 above it.
    constexpr Case cases[] = {
        { 1, "1 KB" },
        { 1024, "1 KB" },
        { 1025, "2 KB" },
        { 1048575, "1024 KB" },
        { 1048576, "1.0 MB" },
        { 1101005, "1.1 MB" }, // 1.05 MB rounds up
        { 1101004, "1.0 MB" },
        { 13002342, "12.4 MB" },
        { 104857600, "100.0 MB" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(package_size_text(c.bytes), c.shown) << c.bytes;
}

TEST(UpdateScreen, TheDownloadDialogsButtonLightsWhilePressedAndExitsTheApp)
{
    UpdateApp app;
    ASSERT_TRUE(answer_check(app, manifest("1.2.4")));
    settle(app);
    auto* tip = app.dialog("updataTip");
    ASSERT_TRUE(tip);
    auto* btn = tip->child_as<sp::Clip>("btn");
    ASSERT_TRUE(btn);
    auto* pressed = btn->child_by_name("pressed");

    // A press that slides off and is released elsewhere lights and unlights, but does not exit.
    app.press(*btn);
    EXPECT_TRUE(pressed->visible);
    // The point is in device pixels and lies off the button. The light has to go out even though
    // the release does not land on the button.
    app.t.release(10, 10);
    EXPECT_FALSE(pressed->visible);
    EXPECT_EQ(app.t.lifecycle.exits, 0);

    // Pressing again also shows that the abandoned press left the button working. Only this press
    // ends on the button, so the exit count goes from 0 to 1.
    app.press(*btn);
    EXPECT_TRUE(pressed->visible);
    app.release(*btn);
    EXPECT_FALSE(pressed->visible);
    EXPECT_EQ(app.t.lifecycle.exits, 1);
}

TEST(UpdateScreen, ADeviceWithoutAnInstallerOffersToStartAgainInsteadOfDownloading)
{
    // The device is changed in the prepare callback, which is handed to the constructor, so the
    // setting is part of the app's start and not a change made after the check.
    UpdateApp app({}, [](sp::test::TestRuntime& t) { t.device.has_installer = false; });
    EXPECT_FALSE(answer_check(app, manifest("1.2.4"))) << "no package is downloaded";
    settle(app);
    auto* tip = app.dialog("updataTip");
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->child_as<sp::TextField>("txt")->text(), "摘星星有新版本，重新载入即可使用");
    auto* btn = tip->child_as<sp::Clip>("btn");
    ASSERT_TRUE(btn);
    EXPECT_EQ(btn->child_as<sp::TextField>("label")->text(), "重新载入");
    EXPECT_FALSE(progress_bar(app)->visible);
    EXPECT_TRUE(app.screen()->masker->visible);

    // The button starts the app again; nothing was installed, start-up did not go on.
    app.tap(*btn);
    // The fake lifecycle counts starting again as an exit, so the same counter serves both this
    // button and the one in the download dialog.
    EXPECT_EQ(app.t.lifecycle.exits, 1);
    EXPECT_TRUE(app.t.device.installs.empty());
    EXPECT_TRUE(app.t.http.open_matching(package_url).empty());
    app.t.advance_ms(3000);
    EXPECT_FALSE(startup_went_on(app));

    // The same version on such a device lets start-up go on as anywhere.
    UpdateApp current({}, [](sp::test::TestRuntime& t) { t.device.has_installer = false; });
    EXPECT_FALSE(answer_check(current, manifest("1.2.3")));
    current.t.advance_ms(3000);
    EXPECT_FALSE(current.dialog("updataTip"));
    EXPECT_TRUE(startup_went_on(current));
}

TEST(UpdateScreen, AFailedCheckShowsTheErrorDialogAndItsRetrySendsTheSameAddress)
{
    UpdateApp app;
    auto check = app.wait_for_request(manifest_part);
    ASSERT_TRUE(check);
    // Copied as a string, so the retry can be compared with it after this request has failed.
    std::string url = app.t.http.find(*check)->url;
    app.t.http.fail(*check);
    app.t.frames(1);

    auto* error = app.dialog("errorTip");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->source, "ErrorTip0");
    EXPECT_EQ(error->child_as<sp::TextField>("txt")->text(), failure_text);
    EXPECT_EQ(app.screen()->txtTipContainer->num_children(), 1) << "the loading animation is gone";
    settle(app);
    EXPECT_TRUE(app.screen()->masker->visible);
    app.t.advance_ms(3000);
    EXPECT_FALSE(startup_went_on(app)) << "start-up waits for the check";

    // Taken right before the tap, so the difference of one proves that the retry sends a single
    // request and does not wait for a frame to do it.
    std::size_t sent = app.t.http.requests().size();
    app.tap(*error->child_by_name("btn"));
    ASSERT_EQ(app.t.http.requests().size(), sent + 1);
    EXPECT_EQ(app.t.http.last()->url, url);
    EXPECT_FALSE(app.dialog("errorTip"));
    // One load for the first check and one for the retry: the loading animation comes back while
    // the new check is running.
    EXPECT_EQ(app.loads_of("loader-720-1280"), 2);

    // The reply names the installed version, so no dialog opens. The screen then leaves and
    // start-up goes on, which shows that a failed check does not block a later good one.
    app.t.http.reply(app.t.http.last()->id, manifest("1.2.3"));
    app.t.advance_ms(2100);
    EXPECT_FALSE(app.screen());
    EXPECT_TRUE(startup_went_on(app));
}

TEST(UpdateScreen, WithoutANetworkServiceTheCheckFailsVisiblyInsteadOfLoadingForever)
{
    // No request ever exists here, so the test cannot wait for one and runs a few frames instead.
    // The failure has to come from the app itself.
    UpdateApp app({ .network = false });
    app.t.frames(3);
    auto* error = app.dialog("errorTip");
    ASSERT_TRUE(error) << "the error dialog replaces the loading animation";
    EXPECT_EQ(app.screen()->txtTipContainer->num_children(), 1);
    EXPECT_TRUE(app.t.http.requests().empty()) << "the fake transport was not given to the runtime";
    app.t.advance_ms(3000);
    EXPECT_FALSE(startup_went_on(app));
}

TEST(UpdateScreen, RepliesThatAreNotWellFormedXmlCountAsFailedChecks)
{
    std::vector<std::filesystem::path> files;
    // UPDATE_TEST_DATA has to be a string literal, since it is joined to the folder name by
    // literal concatenation.
    for (auto const& entry : std::filesystem::directory_iterator(UPDATE_TEST_DATA "/not-well-formed-manifests"))
        files.push_back(entry.path());
    // Directory iteration has no specified order, so sorting makes the cases run in the same order
    // on each machine. The check below it stops an empty folder from passing without testing
    // anything.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (auto const& file : files) {
        // Binary mode keeps the bytes as they are on disk, which matters for files whose fault may
        // lie in single bytes.
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        UpdateApp app;
        EXPECT_FALSE(answer_check(app, bytes.str())) << file.filename();
        EXPECT_TRUE(app.dialog("errorTip")) << file.filename();
        app.t.advance_ms(2500);
        EXPECT_TRUE(app.screen()) << file.filename();
        EXPECT_FALSE(startup_went_on(app)) << file.filename();
    }
}

TEST(UpdateScreen, AManifestWithoutAUsableVersionLetsStartUpGoOn)
{
    // "2.0" would count as newer than 1.2.3 if its first number decided, so it shows that a
    // version without three parts is ignored and not compared. Unlike a reply that is not
    // well-formed, these count as finished checks, so no error dialog holds start-up back.
    for (char const* version : { "", "2.0", "1.2", "one.two.three" }) {
        UpdateApp app;
        EXPECT_FALSE(answer_check(app, manifest(version))) << version;
        EXPECT_FALSE(app.screen()) << version;
        app.t.advance_ms(2100);
        EXPECT_TRUE(startup_went_on(app)) << version;
    }
}

TEST(UpdateScreen, ADownloadFailingHalfWayIsRetriedFromTheFirstByte)
{
    UpdateApp app;
    auto first = answer_check(app, manifest("1.2.4"));
    ASSERT_TRUE(first);
    sp::Clip* first_dialog = app.dialog("updataTip");
    app.t.http.progress(*first, 500, 1000);
    app.t.frames(1);
    EXPECT_DOUBLE_EQ(bar(app)->scale_x, 0.5);
    app.t.http.fail(*first, "connection reset");
    app.t.frames(1);

    auto* error = app.dialog("errorTip");
    ASSERT_TRUE(error);
    EXPECT_FALSE(app.dialog("updataTip"));
    settle(app);
    EXPECT_TRUE(app.screen()->masker->visible);
    app.tap(*error->child_by_name("btn"));

    // The failed request is no longer open, so a single match means that the retry opened one
    // download and did not leave two running.
    auto again = app.t.http.open_matching(package_url);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0], *first);
    EXPECT_TRUE(app.t.http.find(again[0])->streamed);
    sp::Clip* second_dialog = app.dialog("updataTip");
    ASSERT_TRUE(second_dialog);
    EXPECT_NE(second_dialog, first_dialog);
    EXPECT_FALSE(progress_bar(app)->visible) << "a new dialog, its bar hidden";
    EXPECT_FALSE(app.dialog("errorTip"));

    // The total differs from the first attempt's 1000, so the bar can only be right if it follows
    // the new download's reports: 100 / 900 is about 0.111.
    app.t.http.progress(again[0], 100, 900);
    app.t.frames(1);
    EXPECT_NEAR(bar(app)->scale_x, 100.0 / 900, 1e-12);
    app.t.http.reply(again[0], "only the second attempt's bytes");
    app.t.frames(2);
    EXPECT_EQ(app.t.files.get(FileStorage::Root::Documents, package_path), "only the second attempt's bytes");
    EXPECT_EQ(app.t.device.installs.size(), 1u);
}

TEST(UpdateScreen, ThePackagesDigestMustMatchTheManifestsBeforeTheInstall)
{
    std::string body = "the package as the server sends it";
    std::string hex = sp::Sha256::hex(sp::Sha256::of(body));
    std::string upper = hex;
    // The lambda takes an unsigned char because toupper is undefined for negative values other
    // than EOF, which a plain char could hold.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    struct Case {
        char const* name;
        std::string sha; // empty: no apkSha256 element
        bool installs;
    };
    // The server sends the same body in each case and only the manifest's digest changes. The last
    // case names the digest of other bytes, so the body is refused there.
    Case const cases[] = {
        { "matching", hex, true },
        { "matching in upper case", upper, true },
        { "no digest", "", true },
        { "another package's", sp::Sha256::hex(sp::Sha256::of("a tampered package")), false },
    };
    for (auto const& c : cases) {
        UpdateApp app;
        auto download = answer_check(app, manifest("1.2.4", "摘星星", package_url, c.sha));
        ASSERT_TRUE(download) << c.name;
        app.t.http.reply(*download, body);
        app.t.frames(2);
        EXPECT_EQ(app.t.device.installs.size(), c.installs ? 1u : 0u) << c.name;
        // A refused package must not stay in storage either, so the file exists exactly in the
        // cases that install.
        EXPECT_EQ(app.t.files.get(FileStorage::Root::Documents, package_path).has_value(), c.installs) << c.name;
        if (c.installs) {
            EXPECT_FALSE(app.dialog("errorTip")) << c.name;
            continue;
        }
        // A failed download: the retry fetches the package again.
        auto* error = app.dialog("errorTip");
        ASSERT_TRUE(error) << c.name;
        settle(app);
        app.tap(*error->child_by_name("btn"));
        auto again = app.t.http.open_matching(package_url);
        ASSERT_EQ(again.size(), 1u) << c.name;
        EXPECT_NE(again[0], *download) << c.name;
        // These are the bytes whose digest the manifest names in this case, so the second attempt
        // matches and is installed. The count of 1 also confirms that the first body never reached
        // the installer.
        app.t.http.reply(again[0], "a tampered package");
        app.t.frames(2);
        EXPECT_EQ(app.t.device.installs.size(), 1u) << c.name;
    }
}

TEST(UpdateScreen, APackageThatCannotBeWrittenShowsTheErrorDialogAndIsNotInstalled)
{
    UpdateApp app;
    auto download = answer_check(app, manifest("1.2.4"));
    ASSERT_TRUE(download);
    // Set after the check and before the reply, so the package's own write is what fails.
    app.t.files.fail_writes = true;
    app.t.http.reply(*download, "package");
    app.t.frames(2);
    EXPECT_TRUE(app.t.device.installs.empty());
    auto* error = app.dialog("errorTip");
    ASSERT_TRUE(error);

    // Writing works again before the retry, so the same dialog leads to a complete download and
    // one install.
    app.t.files.fail_writes = false;
    settle(app);
    app.tap(*error->child_by_name("btn"));
    auto again = app.t.http.open_matching(package_url);
    ASSERT_EQ(again.size(), 1u);
    app.t.http.reply(again[0], "package");
    app.t.frames(2);
    EXPECT_EQ(app.t.device.installs, std::vector<std::string>({ "/shared/star/starupdata.apk" }));
}

TEST(UpdateScreen, AnUnknownLengthShowsABarSweepingAlongTheTrack)
{
    UpdateApp app;
    auto download = answer_check(app, manifest("1.2.4"));
    ASSERT_TRUE(download);
    app.t.http.progress(*download, 300, -1);
    app.t.frames(1);
    ASSERT_TRUE(progress_bar(app)->visible);
    auto* moving = bar(app);
    // With no length to divide by, the bar keeps a fixed 0.3 of the track and shows activity by
    // moving.
    EXPECT_DOUBLE_EQ(moving->scale_x, 0.3);
    double track = progress_bar(app)->child_by_name("track")->width();

    double lowest = moving->x, highest = moving->x;
    for (int i = 0; i < 90; ++i) { // three seconds: out, back and out again
        // A report arrives every tenth frame with a growing byte count. It must not restart the
        // sweep or change the bar's width.
        if (i % 10 == 0)
            app.t.http.progress(*download, 300 + i * 100, -1);
        app.t.frames(1);
        lowest = std::min(lowest, moving->x);
        highest = std::max(highest, moving->x);
        EXPECT_GE(moving->x, -1e-9);
        EXPECT_LE(moving->x + moving->width(), track + 1e-9);
    }
    EXPECT_NEAR(lowest, 0, 1e-9);
    // The bar's left edge can go no further than the track less its own width, 1 - 0.3 = 0.7 of
    // the track. Reaching both ends proves a full sweep, and the slack only absorbs rounding.
    EXPECT_NEAR(highest, track * 0.7, 1e-6);
    EXPECT_DOUBLE_EQ(moving->scale_x, 0.3);

    // A length after all: the bar stops sweeping and shows the fraction.
    app.t.http.progress(*download, 600, 1200);
    app.t.frames(1);
    EXPECT_DOUBLE_EQ(moving->x, 0);
    EXPECT_DOUBLE_EQ(moving->scale_x, 0.5);
    // Thirty more frames would move a bar that was still sweeping, so x staying at 0 shows that
    // the motion has ended and was not just reset once.
    app.t.frames(30);
    EXPECT_DOUBLE_EQ(moving->x, 0);
}

TEST(UpdateScreen, DialogsOpenAtTheProfilesCentrePoint)
{
    struct Case {
        int w, h;
        char const* prefix;
        int number;
        double x, y;
    };
    // The centre is half of what the screen shows in layout units, not half of the artwork:
    // 720x1200 uses the 1280 artwork but centres at 600. At 540x960 the 480-unit layout shows 480
    // * 960 / 540 = 853.33 units of height, so y is 426.67.
    constexpr Case cases[] = {
        { 720, 1280, "-720-1280", 0, 360, 640 },
        { 720, 1200, "-720-1280", 0, 360, 600 },
        { 480, 800, "-480-800", 1, 240, 400 },
        { 1080, 1920, "-1080-1920", 2, 540, 960 },
        // Show-all: the centre of the part of the 480-unit-wide layout the screen shows.
        { 540, 960, "-480-800", 1, 240, 240.0 * 960 / 540 },
        { 1440, 2560, "-480-800", 1, 240, 240.0 * 2560 / 1440 },
    };
    for (auto const& c : cases) {
        std::string where = std::to_string(c.w) + "x" + std::to_string(c.h);
        UpdateApp app({ .width = c.w, .height = c.h });
        auto check = app.wait_for_request(manifest_part);
        ASSERT_TRUE(check) << where;
        auto* screen = app.screen();
        EXPECT_EQ(app.loads_of(std::string("loader") + c.prefix), 1) << where;
        // The mask is 100 units larger than the stage in both directions, whatever the profile.
        EXPECT_NEAR(screen->masker->width(), app.t.stage().stage_width() + 100, 1e-9) << where;
        EXPECT_NEAR(screen->masker->height(), app.t.stage().stage_height() + 100, 1e-9) << where;
        auto& con = *screen->txtTipContainer;
        EXPECT_NEAR(con.x, c.x, 1e-9) << where;
        EXPECT_NEAR(con.y, c.y, 1e-9) << where;
        app.t.frames(1);
        ASSERT_EQ(con.num_children(), 1) << where;
        auto* inner = static_cast<sp::Container*>(con.child_at(0));
        ASSERT_EQ(inner->num_children(), 1) << where << ": the loader is placed";
        EXPECT_EQ(inner->child_at(0)->source, std::string("loader") + c.prefix) << where;

        // Failing first and then retrying with a newer version opens both kinds of dialog in one
        // app. Each has to use the profile's number in its source and leave the container at the
        // same centre.
        app.t.http.fail(*check);
        app.t.frames(1);
        ASSERT_TRUE(app.dialog("errorTip")) << where;
        EXPECT_EQ(app.dialog("errorTip")->source, "ErrorTip" + std::to_string(c.number)) << where;
        EXPECT_NEAR(con.x, c.x, 1e-9) << where;
        EXPECT_NEAR(con.y, c.y, 1e-9) << where;
        // The tap aims at the button's bounds at that moment, so the dialog is left to reach full
        // size first.
        settle(app);
        app.tap(*app.dialog("errorTip")->child_by_name("btn"));
        app.t.http.reply(app.t.http.last()->id, manifest("1.2.4"));
        app.t.frames(1);
        ASSERT_TRUE(app.dialog("updataTip")) << where;
        EXPECT_EQ(app.dialog("updataTip")->source, "UpdataTip" + std::to_string(c.number)) << where;
        EXPECT_NEAR(con.x, c.x, 1e-9) << where;
        EXPECT_NEAR(con.y, c.y, 1e-9) << where;
    }
}

TEST(UpdateScreen, RepliesAfterTheScreenLeftDoNothing)
{
    UpdateApp app;
    auto download = answer_check(app, manifest("1.2.4"));
    ASSERT_TRUE(download);
    // Taking the screen off the page layer is what ends the download; the request is closed at
    // once, without a frame in between.
    app.host->pageContainer.remove_children();
    EXPECT_FALSE(app.t.http.find(*download)->open) << "the download was dropped";
    // Progress and a whole body are still sent to the closed request, and frames are run so that a
    // late callback would have its chance to write the file or call the installer.
    app.t.http.progress(*download, 10, 20);
    app.t.http.reply(*download, "package");
    app.t.frames(3);
    EXPECT_TRUE(app.t.device.installs.empty());
    EXPECT_FALSE(app.t.files.get(FileStorage::Root::Documents, package_path));
}

} // namespace
} // namespace starpick
