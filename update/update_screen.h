#pragma once

#include "base/version.h"
#include "platform/assets/library.h"
#include "platform/device/http.h"
#include "platform/display/geometry.h"
#include "platform/module.h"

#include <memory>
#include <optional>
#include <string>

namespace sp {
class Stage;
}

namespace starpick {

class Host;

// The update screen `updata`, the second step of start-up: checks the update
// manifest, and either lets start-up go on or downloads the newer package with
// a progress bar and hands it to the Host for installing. Its dialogs open one
// at a time in `txtTipContainer`, over its own dimming clip `masker`.
class Updata final : public sp::Module {
public:
    explicit Updata(sp::Runtime& runtime);

    // The kinds of tip createTxtTip opens (`fag`).
    static constexpr unsigned downloadTip = 0;
    static constexpr unsigned loadingTip = 1;
    // The retry kinds of the error dialog (`fag` of createTxtTip1).
    static constexpr unsigned retryCheck = 1;
    static constexpr unsigned retryDownload = 2;

    std::string const currentVersion { sp::app_version };
    std::string const platID { "2014" };
    // The dimming clip of the layout; hidden until a dialog opens.
    sp::Clip* masker { nullptr };
    // Holds the one dialog of the moment, at the screen's centre point.
    std::shared_ptr<sp::Container> txtTipContainer;

    // Requests the manifest at `url` and goes on by what it names.
    void getVersionXML(std::string const& url);
    // Downloads the package at `apkPath` (from the first byte), showing `gameName`,
    // and hands it to the Host once it is complete and its digest matches.
    void insterAPK(std::string const& apkPath, std::string const& gameName);
    // A newer version on a device without an installer: the dialog whose
    // button starts the app again.
    void offerRestart(std::string const& gameName);
    // Opens in `con` the loading animation (`fag` 1) or the download dialog with
    // the text `t` (`fag` 0), growing from the centre point.
    void createTxtTip(sp::Container& con, std::string const& t, unsigned fag);
    // Opens in `con` the error dialog; its button retries the check of `url`
    // (`fag` 1) or the download of `url` named `gameName` (`fag` 2).
    void createTxtTip1(sp::Container& con, unsigned fag, std::string const& url, std::string const& gameName = {});

private:
    void init() override;
    void removed() override;

    Host* host() const;
    void showMasker();
    void onManifest(std::string const& url, sp::Result<std::string> reply);
    void onProgress(std::int64_t received, std::int64_t total);
    void onPackage(std::string const& apkPath, std::string const& gameName, sp::Result<sp::Download> reply);
    void downloadFailed(std::string const& apkPath, std::string const& gameName, std::string const& why);
    enum class Sweep { Out, Back };
    void sweep(sp::DisplayObject& bar, Sweep way);
    sp::Clip* progressBar() const;
    // Shows the new version and, once known, the package's size in the
    // download dialog's `info` line.
    void showPackageInfo(std::int64_t size);
    // Sets the download dialog's notice line `txt`.
    void showNotice(std::string const& text);

    // The request in flight (at most one), cancelled when the screen leaves.
    std::optional<sp::RequestId> m_request {};
    // The digest the manifest gave for the package, if any.
    std::optional<std::string> m_apkSha256 {};
    // Set while the progress bar shows a download of unknown length.
    bool m_indeterminate { false };
    // The version the manifest names, shown in the download dialog.
    std::string m_newVersion {};
};

// A package size as the download dialog shows it: whole kilobytes (rounded
// up) below one megabyte, else megabytes with one decimal ("12.4 MB").
std::string package_size_text(std::int64_t bytes);
// The download dialog's second line: "新版本 1.3.0", with "，大小 12.4 MB"
// once the size is known (greater than 0).
std::string package_info_text(std::string const& version, std::int64_t size);

// Registers the update screen as "updata".
void register_update_modules(sp::ClassRegistry& classes);

} // namespace starpick
