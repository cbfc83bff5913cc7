#include "update/update_screen.h"

#include "host/host.h"
#include "host/startup.h"
#include "platform/runtime.h"
#include "protocol/query.h"
#include "protocol/urls.h"
#include "ui/dialogs.h"
#include "ui/press_feedback.h"
#include "update/manifest.h"

#include <algorithm>

namespace starpick {

namespace {

constexpr char const* downloading_text = "正在下载中...";
constexpr char const* installing_text = "正在安装中...";
// The dialog of a device without an installer: the new version comes with a restart.
constexpr char const* restart_text = "有新版本，重新载入即可使用";
constexpr char const* restart_label = "重新载入";
// The share of the track that the moving bar covers while the length is unknown.
constexpr double sweep_share = 0.3;
constexpr double sweep_seconds = 0.8;
constexpr double dimmed = 0.8;

} // namespace

std::string package_size_text(std::int64_t bytes)
{
    constexpr std::int64_t kib = 1024, mib = 1024 * 1024;
    if (bytes < mib) {
        // Whole kilobytes, rounded up so a small package never reads "0 KB".
        return std::to_string(std::max<std::int64_t>(1, (bytes + kib - 1) / kib)) + " KB";
    }
    // Tenths of a megabyte, rounded to the nearest.
    std::int64_t tenths = (bytes * 10 + mib / 2) / mib;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

std::string package_info_text(std::string const& version, std::int64_t size)
{
    std::string text = "新版本 " + version;
    if (size > 0)
        text += "，大小 " + package_size_text(size);
    return text;
}

Updata::Updata(sp::Runtime& runtime)
    : sp::Module(runtime)
{
}

Host* Updata::host() const { return host_of(runtime()); }

void Updata::init()
{
    auto& stage = runtime().stage();
    masker = child_as<sp::Clip>("masker");
    if (!masker) {
        // The layout always has one; without it the screen still works, undimmed.
        runtime().debug("updata: the layout has no masker clip");
        auto empty = std::make_shared<sp::Clip>(runtime().clips());
        empty->name = "masker";
        add_child_at(empty, 0);
        masker = empty.get();
    }
    masker->alpha = 0;
    masker->visible = false;
    masker->set_width(stage.stage_width() + 100);
    masker->set_height(stage.stage_height() + 100);

    txtTipContainer = std::make_shared<sp::Container>();
    txtTipContainer->name = "txtTipContainer";
    add_child(txtTipContainer);

    Host* h = host();
    if (!h) {
        runtime().debug("updata: no Host on the stage");
        return;
    }
    getVersionXML(urls::versions_manifest(h->serverBase(), fraction_text(runtime().random().next())));
}

void Updata::removed()
{
    // Stop listening: the request in flight is dropped with its handlers.
    if (m_request) {
        runtime().services().http->cancel(*m_request);
        m_request.reset();
    }
}

void Updata::showMasker()
{
    if (masker && !masker->visible)
        runtime().tweens().to(*masker, 0.5, sp::TweenSpec().auto_alpha(dimmed));
}

void Updata::getVersionXML(std::string const& url)
{
    createTxtTip(*txtTipContainer, "", loadingTip);
    showMasker();
    runtime().debug("updata: checking " + url);
    m_request = runtime().services().http->get_text(
        url, sp::guarded(this, [this, url](sp::Result<std::string> reply) { onManifest(url, std::move(reply)); }));
}

void Updata::onManifest(std::string const& url, sp::Result<std::string> reply)
{
    m_request.reset();
    sp::Result<Manifest> manifest = reply ? read_manifest(*reply, platID) : sp::Result<Manifest>(reply.error());
    if (!manifest) {
        // A transport failure and a reply that is no XML both count as a failed
        // check: the user retries the same address.
        runtime().debug("updata: " + manifest.error().message);
        showMasker();
        createTxtTip1(*txtTipContainer, retryCheck, url);
        return;
    }
    if (is_newer(manifest->version, currentVersion)) {
        if (!runtime().services().device->installs_packages()) {
            offerRestart(manifest->gamename);
            return;
        }
        m_apkSha256 = manifest->apkSha256;
        m_newVersion = manifest->version;
        insterAPK(manifest->apkPath, manifest->gamename);
        return;
    }

    // No newer version: start-up goes on in the splash and this screen leaves.
    auto& tweens = runtime().tweens();
    tweens.kill_tweens_of(*txtTipContainer);
    txtTipContainer->remove_children();
    if (masker) {
        tweens.kill_tweens_of(*masker);
        masker->alpha = 0;
        masker->visible = false;
    }
    if (Host* h = host())
        continue_startup(*h);
    auto keep = shared_from_this(); // this object lives to the end of the call
    remove_from_parent();
}

void Updata::insterAPK(std::string const& apkPath, std::string const& gameName)
{
    txtTipContainer->remove_children();
    createTxtTip(*txtTipContainer, gameName + downloading_text, downloadTip);
    showPackageInfo(0);
    showMasker();
    m_indeterminate = false;
    runtime().debug("updata: downloading " + apkPath);
    Host* h = host();
    if (!h)
        return;
    // The package streams into a temporary file of its own, never into memory;
    // every attempt starts a fresh one.
    auto file = h->openPackageFile();
    if (!file) {
        downloadFailed(apkPath, gameName, "the package could not be written: " + file.error().message);
        return;
    }
    m_request = runtime().services().http->get_file(apkPath, std::move(*file),
        sp::guarded(this, [this](std::int64_t received, std::int64_t total) { onProgress(received, total); }),
        sp::guarded(this, [this, apkPath, gameName](sp::Result<sp::Download> reply) {
            onPackage(apkPath, gameName, std::move(reply));
        }));
}

void Updata::offerRestart(std::string const& gameName)
{
    // Nothing to download or install: the newer version is what the app gets
    // when it starts again, which the dialog's button does.
    createTxtTip(*txtTipContainer, gameName + restart_text, downloadTip);
    if (auto* dialog = txtTipContainer->child_as<sp::Container>("updataTip")) {
        if (auto* btn = dialog->child_as<sp::Container>("btn")) {
            if (auto* label = btn->child_as<sp::TextField>("label"))
                label->set_text(restart_label);
        }
    }
    showMasker();
    runtime().debug("updata: a newer version; this device starts again to get it");
}

sp::Clip* Updata::progressBar() const
{
    auto* dialog = txtTipContainer ? txtTipContainer->child_as<sp::Container>("updataTip") : nullptr;
    return dialog ? dialog->child_as<sp::Clip>("progressBar") : nullptr;
}

void Updata::showPackageInfo(std::int64_t size)
{
    auto* dialog = txtTipContainer ? txtTipContainer->child_as<sp::Container>("updataTip") : nullptr;
    if (auto* info = dialog ? dialog->child_as<sp::TextField>("info") : nullptr)
        info->set_text(package_info_text(m_newVersion, size));
}

void Updata::showNotice(std::string const& text)
{
    auto* dialog = txtTipContainer ? txtTipContainer->child_as<sp::Container>("updataTip") : nullptr;
    if (auto* txt = dialog ? dialog->child_as<sp::TextField>("txt") : nullptr)
        txt->set_text(text);
}

void Updata::onProgress(std::int64_t received, std::int64_t total)
{
    if (total > 0)
        showPackageInfo(total);
    sp::Clip* bar_clip = progressBar();
    sp::DisplayObject* bar = bar_clip ? bar_clip->child_by_name("bar") : nullptr;
    if (!bar)
        return;
    bar_clip->visible = true;
    if (total <= 0) {
        // The server gave no length: a short bar sweeps along the track.
        if (!m_indeterminate) {
            m_indeterminate = true;
            bar->x = 0;
            bar->scale_x = sweep_share;
            sweep(*bar, Sweep::Out);
        }
        return;
    }
    if (m_indeterminate) {
        m_indeterminate = false;
        runtime().tweens().kill_tweens_of(*bar);
        bar->x = 0;
    }
    double fraction = static_cast<double>(received) / static_cast<double>(total);
    bar->scale_x = std::clamp(fraction, 0.0, 1.0);
}

void Updata::sweep(sp::DisplayObject& bar, Sweep way)
{
    auto* track = bar.parent() ? bar.parent()->child_by_name("track") : nullptr;
    double travel = track ? track->width() * (1 - sweep_share) : 0;
    std::weak_ptr<sp::DisplayObject> weak_bar = bar.weak_from_this();
    Sweep next = way == Sweep::Out ? Sweep::Back : Sweep::Out;
    runtime().tweens().to(bar, sweep_seconds,
        sp::TweenSpec()
            .x(way == Sweep::Out ? travel : 0)
            .ease(sp::Ease::SineInOut)
            .on_complete(sp::guarded(this, [this, weak_bar, next] {
                auto alive = weak_bar.lock();
                if (alive && m_indeterminate)
                    sweep(*alive, next);
            })));
}

void Updata::onPackage(std::string const& apkPath, std::string const& gameName, sp::Result<sp::Download> reply)
{
    m_request.reset();
    if (!reply) {
        downloadFailed(apkPath, gameName, reply.error().message);
        return;
    }
    if (m_apkSha256 && !hex_digest_matches(reply->sha256, *m_apkSha256)) {
        downloadFailed(apkPath, gameName, "the package's SHA-256 differs from the manifest's apkSha256");
        return;
    }
    Host* h = host();
    if (!h)
        return;
    runtime().debug("updata: package complete, " + std::to_string(reply->size) + " bytes");
    std::int64_t size = reply->size;
    h->writePackageFile(std::move(*reply), sp::guarded(this, [this, apkPath, gameName, size](sp::Result<void> written) {
        // Without the file there is nothing to install: the user may try again.
        if (!written) {
            downloadFailed(apkPath, gameName, "the package could not be written: " + written.error().message);
            return;
        }
        // The installer has the package now: the dialog says so, with the size received.
        showNotice(gameName + installing_text);
        showPackageInfo(size);
    }));
}

void Updata::downloadFailed(std::string const& apkPath, std::string const& gameName, std::string const& why)
{
    runtime().debug("updata: download of " + apkPath + ": " + why);
    m_indeterminate = false;
    createTxtTip1(*txtTipContainer, retryDownload, apkPath, gameName);
    showMasker();
}

void Updata::createTxtTip(sp::Container& con, std::string const& t, unsigned fag)
{
    Host* h = host();
    if (!h)
        return;
    if (con.num_children() > 0)
        con.remove_child_at(0);
    auto inner = std::make_shared<sp::Container>();
    con.add_child(inner);

    if (fag == loadingTip) {
        h->loadModule(*inner, "loader" + h->Prefix, 1);
    } else if (auto dialog = create_profile_clip(*h, "UpdataTip")) {
        dialog->name = "updataTip";
        if (auto* txt = dialog->child_as<sp::TextField>("txt"))
            txt->set_text(t);
        if (auto* btn = dialog->child_as<sp::Container>("btn")) {
            attach_press_feedback(*btn, runtime().stage());
            // The only way out of a newer version: leave the app.
            btn->on_click.add(sp::key_of(btn),
                sp::guarded(this, [this](sp::PointerEvent const&) { runtime().services().lifecycle->request_exit(); }));
        }
        con.add_child(dialog);
    }
    grow_from_centre(runtime(), con, centre_point(*h, runtime().stage()), 0.01);
}

void Updata::createTxtTip1(sp::Container& con, unsigned fag, std::string const& url, std::string const& gameName)
{
    Host* h = host();
    if (!h)
        return;
    con.remove_children();

    // The dialog's artwork carries the failure's wording; no text is set on it.
    if (auto dialog = create_profile_clip(*h, "ErrorTip")) {
        dialog->name = "errorTip";
        if (auto* btn = dialog->child_as<sp::Container>("btn")) {
            attach_press_feedback(*btn, runtime().stage());
            sp::ListenerKey key = sp::key_of(btn);
            btn->on_click.add(key, sp::guarded(this, [this, btn, key, fag, url, gameName](sp::PointerEvent const&) {
                btn->on_click.remove(key);
                if (fag == retryCheck)
                    getVersionXML(url);
                else
                    insterAPK(url, gameName);
            }));
        }
        con.add_child(dialog);
    }
    grow_from_centre(runtime(), con, centre_point(*h, runtime().stage()), 0.01);
}

void register_update_modules(sp::ClassRegistry& classes)
{
    classes.add("updata", [](sp::Runtime& rt) { return std::make_shared<Updata>(rt); });
}

} // namespace starpick
