#include "host/host.h"

#include "base/identifier.h"
#include "host/own_identifier.h"
#include "platform/render/draw_walk.h"
#include "platform/runtime.h"
#include "protocol/query.h"
#include "protocol/urls.h"

#include <algorithm>
#include <cmath>

namespace starpick {

namespace {

sp::Container& add_layer(sp::Container& host, char const* name)
{
    auto layer = std::make_shared<sp::Container>();
    layer->name = name;
    host.add_child(layer);
    return *layer;
}

bool is_picture_path(std::string const& url)
{
    return url.rfind("pic/", 0) == 0 || url.find("/pic/") != std::string::npos;
}

// The part of `image` at (x, y) of w x h pixels.
std::shared_ptr<sp::Image const> crop(sp::Image const& image, int x, int y, int w, int h)
{
    std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h) * 4);
    auto const& rgba = image.rgba();
    std::size_t const row = std::size_t(w) * 4;
    for (int r = 0; r < h; ++r)
        std::copy_n(rgba.begin()
                + static_cast<std::ptrdiff_t>((std::size_t(y + r) * std::size_t(image.width()) + std::size_t(x)) * 4),
            row, out.begin() + static_cast<std::ptrdiff_t>(std::size_t(r) * row));
    return std::make_shared<sp::Image const>(w, h, std::move(out));
}

} // namespace

ScreenProfile choose_profile(std::uint32_t sw, std::uint32_t sh)
{
    if (sw == 720 && sh >= 1200 && sh <= 1280)
        return { "-720-1280", sp::ScaleMode::NoScale, 0 };
    if (sw == 480 && sh == 800)
        return { "-480-800", sp::ScaleMode::NoScale, 1 };
    if (sw == 1080 && sh >= 1500)
        return { "-1080-1920", sp::ScaleMode::NoScale, 2 };
    return { "-480-800", sp::ScaleMode::ShowAll, 1 };
}

Host::Host(sp::Runtime& runtime, std::string server_url)
    : sp::Module(runtime)
    , cacheContainer(add_layer(*this, "cacheContainer"))
    , bgContainer(add_layer(*this, "bgContainer"))
    , pageContainer(add_layer(*this, "pageContainer"))
    , navContainer(add_layer(*this, "navContainer"))
    , masker(add_layer(*this, "masker"))
    , tipContainer(add_layer(*this, "tipContainer"))
    , m_server(std::move(server_url))
{
    name = "host";
    source = "host";
    urlPath = urls::activity_base(m_server);
}

std::vector<SnapshotPiece> split_snapshot(std::shared_ptr<sp::Image const> whole, int whole_w, int whole_h)
{
    int const w = whole->width(), h = whole->height();
    if (whole_w >= w && whole_h >= h)
        return { { whole, 0, 0 } };
    std::vector<SnapshotPiece> pieces;
    pieces.push_back({ crop(*whole, 0, 0, whole_w, whole_h), 0, 0 });
    if (whole_w < w)
        pieces.push_back({ crop(*whole, whole_w, 0, w - whole_w, h), double(whole_w), 0 });
    if (whole_h < h)
        pieces.push_back({ crop(*whole, 0, whole_h, whole_w, h - whole_h), 0, double(whole_h) });
    return pieces;
}

Host* host_of(sp::Runtime& runtime) { return dynamic_cast<Host*>(runtime.root_child()); }

void Host::init()
{
    auto& stage = runtime().stage();
    stage.set_scale_mode(sp::ScaleMode::NoScale);
    stage.quality = sp::RenderQuality::Low;
    stage.touch_mode = sp::TouchMode::Gesture;

    oldSw = static_cast<std::uint32_t>(stage.stage_width());
    oldSh = static_cast<std::uint32_t>(stage.stage_height());
    sw = static_cast<std::uint32_t>(stage.device_width());
    sh = static_cast<std::uint32_t>(stage.device_height());

    masker.alpha = 0;
    masker.visible = false;
    createMasker();
    getScreenSize();
}

void Host::getScreenSize()
{
    ScreenProfile profile = choose_profile(sw, sh);
    Prefix = profile.prefix;
    m_profile_number = profile.number;
    auto& stage = runtime().stage();
    if (profile.scale_mode == sp::ScaleMode::ShowAll)
        stage.set_scale_mode(sp::ScaleMode::ShowAll, 480, 800);
    else
        stage.set_scale_mode(sp::ScaleMode::NoScale);
    getImei();
    loadModule(bgContainer, "index");
}

void Host::getImei()
{
    sp::IdentifierReply reply = runtime().services().identifier->getsn(1);
    // Without a usable identifier from the phone (no extension, a reply that is
    // no text, an empty or over-long one) the app uses one of its own, so no two
    // such phones share an identity on the server.
    if (reply.kind == sp::IdentifierReply::Kind::Text && sp::usable_identifier(reply.text)) {
        imei = reply.text;
    } else {
        std::string write_error;
        imei = own_identifier(*runtime().services().files, runtime().random(), &write_error);
        if (!write_error.empty())
            runtime().debug("host: the app's own identifier is not kept: " + write_error);
    }
    loadModule(pageContainer, "x");
    createActivationEvent();
}

void Host::createMasker()
{
    auto rect = std::make_shared<sp::Shape>();
    rect->fill_rect({ 0, 0, double(sw), double(sh) }, sp::Color::hex(0x000000), 1);
    masker.add_child(rect);
}

void Host::drawbmp()
{
    auto& rt = runtime();
    auto* renderer = rt.renderer();
    // While nothing on the stage draws anything there is nothing to fade.
    bool draws = false;
    sp::walk_display_tree(rt.stage(), sp::Matrix {}, [&](sp::DrawItem const&) { draws = true; });
    if (!draws)
        return;
    // The snapshot is drawn in stage units and placed back in a layer of the
    // stage, so it only needs the part of the stage that lands on the screen:
    // the screen's size in stage units (under show-all at 1440x2560 that is
    // 480x854, a ninth of the screen's pixels).
    double scale = rt.stage().content_scale();
    int shot_w = std::max(1, static_cast<int>(std::ceil(sw / scale - 1e-9)));
    int shot_h = std::max(1, static_cast<int>(std::ceil(sh / scale - 1e-9)));
    if (!(m_snapshot_at == rt.now() && !m_snapshot.empty())) {
        // Loads made in one tick share one snapshot: the screen has not changed
        // between them.
        std::shared_ptr<sp::Image const> whole = renderer ? renderer->snapshot(rt.stage(), shot_w, shot_h) : nullptr;
        if (!whole)
            whole = std::make_shared<sp::Image>(
                shot_w, shot_h, std::vector<std::uint8_t>(std::size_t(shot_w) * std::size_t(shot_h) * 4, 0));
        // Scaled back, a last row or column that covers only part of a stage
        // unit reaches past the screen's edge, and a picture stretched past the
        // edge is drawn from a stretched copy of its own (a whole screen's
        // worth). So where a stage unit is at least a pixel, the rows and
        // columns that land wholly on the screen make one picture, scaled
        // straight onto it, and the partial last row and column pictures of
        // their own (each still at least a pixel on the screen).
        int whole_w = whole->width(), whole_h = whole->height();
        if (scale >= 1) {
            whole_w = std::clamp(static_cast<int>(std::floor(sw / scale + 1e-9)), 1, whole_w);
            whole_h = std::clamp(static_cast<int>(std::floor(sh / scale + 1e-9)), 1, whole_h);
        }
        m_snapshot = split_snapshot(whole, whole_w, whole_h);
        m_snapshot_at = rt.now();
    }

    rt.tweens().kill_tweens_of(cacheContainer);
    cacheContainer.remove_children();
    for (auto const& piece : m_snapshot) {
        auto shot = std::make_shared<sp::Picture>(piece.image);
        shot->name = "snapshot";
        shot->source = "snapshot";
        shot->x = piece.x;
        shot->y = piece.y;
        cacheContainer.add_child(shot);
    }
    cacheContainer.alpha = 1;
    rt.tweens().to(
        cacheContainer, snapshot_fade_seconds, sp::TweenSpec().alpha(0).on_complete(sp::guarded(this, [this] {
            // The faded snapshot's pixels and texture go with it.
            cacheContainer.remove_children();
            m_snapshot.clear();
        })));
}

void Host::loadModule(sp::Container& mc, std::string const& url, unsigned fag)
{
    on_load.emit(url, mc, fag);
    drawbmp();
    auto& rt = runtime();
    std::weak_ptr<sp::DisplayObject> target = mc.weak_from_this();
    std::weak_ptr<sp::DisplayObject> self = weak_from_this();
    rt.post([this, self, target, url, fag] {
        if (self.expired() || target.expired())
            return;
        auto& rt = runtime();
        sp::DisplayPtr root;
        if (is_picture_path(url)) {
            auto image = rt.assets().image(url);
            if (!image) {
                rt.debug("load " + url + ": " + image.error().message);
                return;
            }
            auto picture = std::make_shared<sp::Picture>(*image);
            picture->source = url;
            root = picture;
        } else {
            if (!rt.library().module_exists(url))
                return; // a path with no file loads nothing and reports nothing
            auto module = rt.library().create_module(url);
            if (!module) {
                rt.debug("load " + url + ": " + module.error().message);
                return;
            }
            root = *module;
        }
        placeLoaded(target, url, fag, root);
    });
}

void Host::placeLoaded(
    std::weak_ptr<sp::DisplayObject> target_ref, std::string const& url, unsigned fag, sp::DisplayPtr root)
{
    auto target_ptr = target_ref.lock();
    auto* target = target_ptr && target_ptr->is_container() ? static_cast<sp::Container*>(target_ptr.get()) : nullptr;
    if (!target)
        return;
    if (fag == 0)
        target->remove_children();
    auto& stage = runtime().stage();
    if (url.find("pic/bg-") != std::string::npos) {
        target->x = stage.stage_width() / 2.0;
        target->y = stage.stage_height() / 2.0;
        root->x = -root->width() / 2;
        root->y = -root->height() / 2;
    } else if (url.find("loader1") != std::string::npos) {
        root->y = sh / 2.0;
    }
    // The module's first frame runs before it joins the target, so its init
    // follows the usual rule: at once when the target is on the stage, else
    // when the target is added.
    if (auto* clip = dynamic_cast<sp::Clip*>(root.get()))
        clip->begin();
    target->add_child(root);
}

void Host::createSound(std::string const& path)
{
    snd = path;
    runtime().services().sound->play(path);
}

void Host::createVibration(unsigned ms)
{
    if (ms == 0)
        return;
    runtime().services().device->vibrate(static_cast<int>(ms));
}

} // namespace starpick
