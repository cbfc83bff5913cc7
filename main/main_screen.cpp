/*
 * Sets up the star-picking screen and takes it down again. init binds the layout's children, gives
 * the detail views and the claim form their callbacks and, as its last step, starts the first
 * load. That load ends in lastData, which fills the basket and starts the sky, the timer and the
 * mascot. removed cancels the requests and stops what could still pick.
 */
#include "main/main_screen.h"

#include "main/mascot_clips.h"

#include "base/assert.h"
#include "host/host.h"
#include "platform/runtime.h"
#include "protocol/query.h"
#include "protocol/urls.h"

namespace starpick {

// m_details and m_claim are handed m_wait, so it must stay declared before them: members are built
// in declaration order.
MainScreen::MainScreen(sp::Runtime& runtime)
    : sp::Module(runtime)
    , m_wait(runtime, *this)
    , m_details(runtime, *this, m_wait)
    , m_claim(runtime, *this, m_wait)
{
}

Host& MainScreen::host() const
{
    Host* h = host_of(runtime());
    SP_ASSERT(h);
    return *h;
}

void MainScreen::init()
{
    totalNum = 0;
    autoMode = 0;
    isSending = 0;
    dataNum = 0;
    speeds = 0;
    txtArr = mascot_phrases();
    shakeDetector.SPEED_SHRESHOLD = host().statusArr[setting::sensitive].is_nonzero() ? 50 : 60;

    bg = child_by_name("bg");
    bagBtn = child_as<sp::Clip>("bagBtn");
    starsBtn = child_as<sp::Clip>("starsBtn");
    subMainContainer = child_as<sp::Clip>("subMainContainer");
    starManContainer = child_as<sp::Clip>("starManContainer");
    meteorContainer = child_as<sp::Clip>("meteorContainer");
    clickContainer = child_as<sp::Clip>("clickContainer");
    if (!bg || !bagBtn || !starsBtn || !subMainContainer || !starManContainer || !meteorContainer || !clickContainer) {
        // The layout is part of the package: a missing child is a broken build.
        runtime().debug("main: the layout lacks a named child");
        // Leaving here also skips the first load, whose end in lastData uses these pointers
        // unchecked.
        return;
    }

    auto& stage = runtime().stage();
    sw = static_cast<std::uint32_t>(stage.stage_width());
    sh = static_cast<std::uint32_t>(stage.stage_height());
    starsBtn->alpha = 0;
    starsBtn->visible = false;
    slots.attach(*starsBtn);
    // Dividing by 2.0 keeps the half pixel of an odd size: a width of 721 gives 360.5, not 360.
    starManContainer->x = sw / 2.0;
    starManContainer->y = sh / 2.0;
    bagBtn->alpha = 0.6;
    m_details.attach(*subMainContainer, *starsBtn, sw, sh,
        { [this](Record prize) { createImportation(std::move(prize)); },
            [this](std::string const& url) { delXML(url, 0); } });
    m_claim.attach(*subMainContainer, *starsBtn, sw, sh,
        { [this](std::string const& url, unsigned mode, std::string const& email) {
             // Stored before the request starts, so the address is in place when the reply is
             // handled.
             userEmail = email;
             subtimXML(url, mode);
         },
            [this] { getInfosXML(contentListUrl("all"), 0); } });

    firstGetInfosXML(contentListUrl("all"), 0);
}

void MainScreen::removed()
{
    // Replies to a screen that has left go nowhere.
    m_wait.cancel_all();
    m_details.cancel_all();
    // Nor do shakes or the timer pick for it.
    stopListening();
    // Still null when the screen leaves before the first load has ended.
    if (autoTimer)
        autoTimer->stop();
}

std::string MainScreen::contentListUrl(std::string const& flag) const
{
    Host& h = host();
    return urls::getAdvInfoByFlag(h.serverBase(), flag, h.imei, fraction_text(runtime().random().next()));
}

std::string MainScreen::prizeListUrl() const
{
    Host& h = host();
    return urls::queryMyPrizes(h.urlPath, h.imei, fraction_text(runtime().random().next()));
}

void MainScreen::lastData(std::vector<Record> records)
{
    m_wait.end_wait();
    slots.fill(records);
    // The count sets the limit that RequestData checks: with 20 records the basket is full and no
    // draw is sent.
    totalNum = static_cast<std::uint32_t>(records.size());
    if (auto* txt = bagBtn->child_as<sp::TextField>("txt"))
        txt->set_text(std::to_string(totalNum));
    // A later call only refreshes the slots and the count; the starts below must not run twice.
    if (m_started)
        return;
    m_started = true;
    createBagBtn();
    createStarsBtn();
    createBg();
    createAutoTimer();
    if (host().statusArr[setting::rock].equals_one())
        createAccelerometer();
    createMeteor();
    createStarManContainerMove();
}

void register_main_modules(sp::ClassRegistry& classes)
{
    classes.add("main", [](sp::Runtime& rt) { return std::make_shared<MainScreen>(rt); });
    register_mascot_modules(classes);
    register_click_module(classes);
}

} // namespace starpick
