/*
 * Drives the desktop device services, file digest, lifecycle and sound player with real temporary
 * folders, then compares the recorded event lines and the files on disk with exact expectations.
 * The recorder is the main way to see an effect, so a missing line matters as much as a present
 * one. Folder and recorder are declared before the object that is given them, and therefore
 * outlive it.
 */
#include "platform/desktop/desktop_device_services.h"
#include "platform/desktop/desktop_lifecycle.h"
#include "platform/desktop/file_io.h"
#include "platform/desktop/mixer_sound_player.h"
#include "tests/platform/desktop/test_support.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>

namespace sp {
namespace {

TEST(DesktopDeviceServices, VibrateLogsPositiveDurationsOnly)
{
    test::TempFolder data;
    test::LineRecorder events;
    DesktopDeviceServices device(data.path(), events);
    // Zero and negative durations leave no line at all; 1 is the smallest value that is announced.
    for (int ms : { 500, 0, -3, 1 })
        device.vibrate(ms);
    EXPECT_EQ(events.lines, (std::vector<std::string> { "vibrate 500", "vibrate 1" }));
}

TEST(DesktopDeviceServices, SharedFolderIsMadeUnderTheDataFolder)
{
    test::TempFolder data;
    test::LineRecorder events;
    DesktopDeviceServices device(data.path(), events);
    std::string folder = device.shared_folder("star");
    EXPECT_EQ(folder, data.path() + "/shared/star");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // A name that climbs out is not an error here: the answer falls back to the shared folder
    // itself.
    EXPECT_EQ(device.shared_folder("../../etc"), data.path() + "/shared");
}

TEST(DesktopDeviceServices, InstallRecordsSizeAndDigestWithoutTouchingThePackage)
{
    test::TempFolder data;
    test::LineRecorder events;
    DesktopDeviceServices device(data.path(), events);
    std::string package = data.path() + "/shared/star/starupdata.apk";
    ASSERT_TRUE(write_file_atomically(package, "abc").ok());
    // Taken before the installs, so that rewriting the package with the same bytes would show as
    // well.
    auto before = std::filesystem::last_write_time(package);

    device.install_package(package);
    device.install_package(package);
    // A package that cannot be read is still announced, with dashes for size and digest, but adds
    // no line to the log.
    device.install_package(data.path() + "/none.apk");

    std::string const record = package + " 3 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(events.lines,
        (std::vector<std::string> {
            "install " + record, "install " + record, "install " + data.path() + "/none.apk - -" }));
    EXPECT_EQ(*read_whole_file(device.install_log_path()), record + "\n" + record + "\n");
    EXPECT_EQ(*read_whole_file(package), "abc");
    EXPECT_EQ(std::filesystem::last_write_time(package), before);
}

TEST(DesktopDeviceServices, DigestOfAFileReadInPieces)
{
    test::TempFolder folder;
    std::string path = folder.path() + "/package.apk";
    // The unnamed stream dies at the end of this statement, which flushes and closes the file
    // before it is digested.
    std::ofstream(path, std::ios::binary) << std::string(1'000'000, 'a');

    auto digest = digest_file(path);
    ASSERT_TRUE(digest.ok()) << digest.error().message;
    EXPECT_EQ(digest->size, 1'000'000u);
    EXPECT_EQ(digest->sha256, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    auto missing = digest_file(folder.path() + "/none.apk");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("none.apk"), std::string::npos);
}

TEST(DesktopLifecycle, OnlyChangesReachTheListenersAndExitIsSaidOnce)
{
    test::LineRecorder events;
    DesktopLifecycle lifecycle(events);
    std::vector<std::string> heard;
    lifecycle.on_activate.add([&] { heard.push_back("activate"); });
    lifecycle.on_deactivate.add([&] { heard.push_back("deactivate"); });
    using State = DesktopLifecycle::State;
    // The lifecycle starts active, so the first state is no change. The second gives "deactivate",
    // the fourth "activate", and the repeats nothing.
    for (State s : { State::Active, State::Inactive, State::Inactive, State::Active, State::Active })
        lifecycle.set_state(s);
    EXPECT_EQ(heard, (std::vector<std::string> { "deactivate", "activate" }));

    EXPECT_FALSE(lifecycle.exit_requested());
    lifecycle.request_exit();
    lifecycle.request_exit();
    EXPECT_TRUE(lifecycle.exit_requested());
    EXPECT_EQ(events.lines, std::vector<std::string> { "exit" });
}

TEST(MixerSoundPlayer, OnlyExistingPackageFilesAreAnnounced)
{
    test::TempFolder root;
    std::string const assets = root.path() + "/package";
    // Not a real sound: decoding fails, which plays nothing but is still announced.
    ASSERT_TRUE(write_file_atomically(assets + "/rock.mp3", "not audio").ok());
    // This file really exists one level above the package, so the climbing path below is refused
    // for where it leads, not for being missing.
    ASSERT_TRUE(write_file_atomically(root.path() + "/outside.mp3", "x").ok());
    for (auto output : { MixerSoundPlayer::Output::Device, MixerSoundPlayer::Output::Silent }) {
        test::LineRecorder events;
        MixerSoundPlayer sound(assets, events, output);
        // The repeated name is announced twice: equal sounds are not merged.
        for (char const* path : { "rock.mp3", "winning.mp3", "../outside.mp3", "", "rock.mp3" })
            sound.play(path);
        EXPECT_EQ(events.lines, (std::vector<std::string> { "sound rock.mp3", "sound rock.mp3" }));
        if (output == MixerSoundPlayer::Output::Silent) {
            EXPECT_FALSE(sound.has_audio());
            // The silent pass comes second, after the first pass's player is destroyed, so 0 also
            // shows that player left no audio system running.
            EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "a silent player leaves the audio system alone";
        }
    }
}

} // namespace
} // namespace sp
