// One pick: the draw request, the mascot's phrases and the choice of the
// mascot clip shown next.

#include "host/host.h"
#include "main/main_screen.h"
#include "main/mascot_clips.h"
#include "platform/runtime.h"
#include "protocol/query.h"
#include "protocol/urls.h"

#include <cmath>

namespace starpick {

namespace {

constexpr char const* full_basket_text = "星采满了,去清清吧!";
constexpr double depth_back_seconds = 0.3;

} // namespace

std::size_t rounded_pick(double u, std::size_t n)
{
    if (n <= 1)
        return 0;
    auto index = static_cast<std::size_t>(std::floor(u * static_cast<double>(n - 1) + 0.5));
    return index < n ? index : n - 1;
}

std::array<std::vector<std::string>, 5> mascot_phrases()
{
    return { {
        { "哟西~~! 星仔出马,一个顶俩!", "别傻盯着屏幕，给点掌声!", "有我在，没意外！", "\t尖叫声~~,在哪里？？",
            "摘所有的星，让别人无星可摘！", "哥只是太空中的传说！", "以身相许吧，我很期待哦！" },
        { "主人哭吧哭吧不是罪！", "主人，点背不能赖社会哦！", "继续，我看好你哦！", "爱上你是我的错！",
            "因为你的宿命，影响我的好运！" },
        { "天上星星多么美丽，摘下一颗亲手送给你！", "山上的山花开啊，我采到山上来！", "换个姿势，再来一次！",
            "我不是亮星星，请叫我百变星君！" },
        { "主人，篮子快满啦！" },
        { "主人，不要太贪心，篮子满啦！" },
    } };
}

std::string const& MainScreen::phrase(std::size_t group)
{
    // The group must be 0 to 4 and not empty, as neither index is checked; the reference points
    // into txtArr.
    auto const& phrases = txtArr[group];
    return phrases[rounded_pick(runtime().random().next(), phrases.size())];
}

std::string MainScreen::randomIdleCode()
{
    // For a draw of 0.6, floor(0.6 * 2 + 0.5) is 1, which picks '2' and so the code "121".
    static constexpr char variants[] = { '1', '2', '3' };
    return std::string { '1', variants[rounded_pick(runtime().random().next(), 3)], '1' };
}

void MainScreen::RequestData()
{
    if (totalNum >= BasketSlots::count) {
        createTxtTip2(full_basket_text);
        return;
    }
    isSending = 1;
    Host& h = host();
    getOneInfoXML(urls::draw(h.urlPath, h.imei, fraction_text(runtime().random().next())), 0);
}

bool MainScreen::holdsShakeClip() const
{
    return starManContainer && dynamic_cast<ShakeClip*>(starManContainer->child_at(0)) != nullptr;
}

void MainScreen::stopHeldMascot()
{
    auto* module = dynamic_cast<sp::Container*>(starManContainer->child_at(0));
    if (!module)
        return;
    // The flight runs from the stage's enter-frame listener, not the clip's timeline, so stopping
    // the clips below would not end it.
    if (auto* shake = dynamic_cast<ShakeClip*>(module))
        shake->stopFlight();
    for (auto const& child : module->children()) {
        if (auto* clip = dynamic_cast<sp::Clip*>(child.get()))
            clip->stop();
    }
}

void MainScreen::createStarMan(std::string const& code)
{
    auto& tweens = runtime().tweens();
    // A wander flight may still be moving the holder; it ends first, so that it cannot work
    // against the return to depth 0. x and y stay where it left them.
    tweens.kill_tweens_of(*starManContainer);
    tweens.to(*starManContainer, depth_back_seconds, sp::TweenSpec().z(0));

    auto* module = dynamic_cast<sp::Container*>(starManContainer->child_at(0));
    if (module) {
        // The inner clip is named after the code, so finding it means this mascot is already
        // loaded; its module and counters are kept.
        if (auto* same = module->child_as<sp::Clip>("starMan" + code)) {
            same->goto_and_play(1);
            return;
        }
        stopHeldMascot();
    }
    host().loadModule(*starManContainer, "starMan" + code + host().Prefix);
}

} // namespace starpick
