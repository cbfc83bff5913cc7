#pragma once

#include "base/result.h"
#include "host/settings_value.h"
#include "platform/core/clock.h"
#include "platform/device/http.h"
#include "platform/display/graphics.h"
#include "platform/display/stage.h"
#include "platform/module.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace starpick {

// A screen profile: the suffix of per-profile modules and pictures, and how
// the stage is scaled.
struct ScreenProfile {
    std::string prefix;
    sp::ScaleMode scale_mode;
    int number; // 0, 1, 2 for "-720-1280", "-480-800", "-1080-1920"
};

// Chooses the profile for a screen resolution in pixels.
ScreenProfile choose_profile(std::uint32_t sw, std::uint32_t sh);

// A part of a snapshot and where it sits, in stage units.
struct SnapshotPiece {
    std::shared_ptr<sp::Image const> image;
    double x { 0 }, y { 0 };
};
// The snapshot as the picture of its first whole_w x whole_h pixels, then
// (where the snapshot is larger) the columns to their right and the rows below
// them; the whole snapshot alone when it is no larger.
std::vector<SnapshotPiece> split_snapshot(std::shared_ptr<sp::Image const> whole, int whole_w, int whole_h);

// The shell module's root: the shared state of every module, the six layers and
// the shared operations. Modules reach it as the display root's first child and
// use its fields directly.
class Host final : public sp::Module {
public:
    // `server_url`: the content server's base address (scheme and host, no
    // trailing slash), which the device that runs the app knows.
    Host(sp::Runtime& runtime, std::string server_url);

    // Shared fields, in their order of declaration.
    std::array<SettingValue, setting::count> statusArr { start_settings() };
    std::string snd;
    std::string imei;
    std::string urlPath;
    std::string file { "star/setting.xml" };
    std::uint32_t sw { 0 }, sh { 0 };
    std::uint32_t oldSw { 0 }, oldSh { 0 };
    std::string Prefix;
    unsigned isSetting { 0 };
    unsigned isDemo { 0 };

    sp::Container& cacheContainer;
    sp::Container& bgContainer;
    sp::Container& pageContainer;
    sp::Container& navContainer;
    sp::Container& masker;
    sp::Container& tipContainer;

    // Set when the update check let start-up go on before the splash had arrived;
    // the splash then starts its wait as soon as it is placed.
    bool startupMayContinue { false };

    // The content server's base address (scheme and host).
    std::string const& serverBase() const { return m_server; }
    int profileNumber() const { return m_profile_number; }

    // Loads a module or picture into `mc`: replace mode (0) or add mode (1).
    // The load finishes after this call returns; a path with no file loads nothing.
    void loadModule(sp::Container& mc, std::string const& url, unsigned fag = 0);
    // Told of every loadModule call as it is made (path, target, mode): the
    // automation output and the tests watch the start-up chain through it.
    sp::Signal<std::string const&, sp::Container&, unsigned> on_load;
    // Snapshots the stage into the cache layer and fades it out over 0.5 s.
    void drawbmp();
    static constexpr double snapshot_fade_seconds = 0.5;
    // Plays a package sound once; sounds may overlap.
    void createSound(std::string const& path);
    // Vibrates the device (values above 0 only).
    void createVibration(unsigned ms);

    // The settings file (host/settings.cpp). At start-up: read it, or create it
    // with the start values when it is missing or cannot be used.
    void judge();
    // File to array; fails, leaving the array as it was, when the file cannot
    // be read or holds no setting element.
    sp::Result<void> readDatat();
    // Array to file; a failed write leaves the values in memory in force.
    void writeData();

    // Writes the downloaded package to "star/starupdata.apk" in the documents
    // directory and, once the file is closed, asks the system to install it
    // (host/package_file.cpp). `written` (optional) is told how the write went.
    void writePackageFile(std::vector<std::uint8_t> fileData, std::function<void(sp::Result<void>)> written = {});
    // A download streamed into a temporary file beside "star/starupdata.apk":
    // writePackageFile with it puts it in place and asks for the install. A
    // download that is dropped instead leaves nothing behind.
    sp::Result<std::unique_ptr<sp::FileSink>> openPackageFile();
    void writePackageFile(sp::Download download, std::function<void(sp::Result<void>)> written = {});

private:
    void init() override;
    void getScreenSize();
    // Reads the device identifier into `imei`, then also loads the start-up
    // stage `x` into the page layer and registers the foreground and
    // background handlers.
    void getImei();
    void createMasker();
    void createActivationEvent();
    void onActivate();
    void onDeactivate();
    void placeLoaded(
        std::weak_ptr<sp::DisplayObject> target, std::string const& url, unsigned fag, sp::DisplayPtr root);

    std::string m_server;
    int m_profile_number { 0 };
    // The last snapshot and the tick it was taken in.
    std::vector<SnapshotPiece> m_snapshot {};
    sp::Micros m_snapshot_at { -1 };
};

// The Host of a runtime: the display root's first child.
Host* host_of(sp::Runtime& runtime);

} // namespace starpick
