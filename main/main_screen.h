#pragma once

#include "host/contracts.h"
#include "main/basket.h"
#include "main/claim_form.h"
#include "main/detail_view.h"
#include "main/request_wait.h"
#include "platform/anim/timer.h"
#include "platform/assets/library.h"
#include "platform/device/http.h"
#include "platform/device/sensors.h"
#include "platform/module.h"
#include "protocol/records.h"
#include "ui/shake_detector.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace starpick {

class Host;

// The star-picking screen `main`: the basket and its requests, the sky where
// stars are picked, the mascot. Its operations are spread over the files of
// main/ by concern (see main/README.md); this class holds the state they share.
// The request wait, the detail views and the claim form are collaborators it
// owns (m_wait, m_details, m_claim), each with its own state.
class MainScreen final : public sp::Module, public BasketScreen {
public:
    explicit MainScreen(sp::Runtime& runtime);

    // --- Game state ----------------------------------------------------------
    std::uint32_t totalNum { 0 }; // records in the basket as the app knows it
    std::uint32_t dataNum { 0 }; // pending catches, not yet shown by the mascot
    std::uint32_t isSending { 0 }; // 1 while a draw is in flight
    std::uint32_t autoMode { 0 }; // pick mode: 0 tap, 1 automatic, 2 shake
    std::string currentId; // the id of the prize whose detail was last asked for
    std::string userEmail; // the e-mail address of the last claim sent
    // The stage size, read when the screen starts.
    std::uint32_t sw { 0 }, sh { 0 };

    // --- Children of the layout ----------------------------------------------
    sp::DisplayObject* bg { nullptr }; // the sky area that takes taps
    sp::Clip* bagBtn { nullptr };
    sp::Clip* starsBtn { nullptr }; // the basket panel
    sp::Clip* subMainContainer { nullptr }; // detail views and the claim form
    sp::Clip* starManContainer { nullptr }; // the mascot holder
    sp::Clip* meteorContainer { nullptr };
    sp::Clip* clickContainer { nullptr };
    // The twenty slots of the panel and the record each holds.
    BasketSlots slots;

    // --- Requests --------------------------------------------------------------
    // Each takes the full address of its request and a mode that selects how
    // the reply is handled, starts the request and returns at once.

    // One step of the first load: 0 content "all", 1 prizes, 2 content "1" to "5".
    void firstGetInfosXML(std::string const& url, unsigned mode);
    // One step of a refresh: 0 content "all", 1 prizes.
    void getInfosXML(std::string const& url, unsigned mode) override;
    // 0 the draw (in the background), 1 the prize detail.
    void getOneInfoXML(std::string const& url, unsigned mode);
    // 0 the random content after a pick without a prize (in the background), 1 the content detail.
    void getOneInfoXML1(std::string const& url, unsigned mode);
    // Deletes a basket record.
    void delXML(std::string const& url, unsigned mode);
    // Claims a prize: 0 full claim, 1 short claim.
    void subtimXML(std::string const& url, unsigned mode);

    // Fills the slots from the records, ends the wait and starts the rest of
    // the screen; runs once, at the end of the first load.
    void lastData(std::vector<Record> records);

    // --- Tip dialogs in the Host's tip layer -------------------------------------
    // The loading tip.
    void createTxtTip4();
    // The error tip; its button runs `retry` (the failed request again, with
    // the same address and mode) once.
    void createTxtTip1(std::function<void()> retry);
    // The notice tip with one message line; its dismissal refreshes the basket,
    // or runs `dismissed` instead when one is given.
    void createTxtTip0(std::string const& message, std::function<void()> dismissed = {});
    // The question asked before a prize is given up, over the dimming:
    // `confirmed` runs on its okBtn, its cancelBtn returns to the view below.
    void createConfirmTip(std::string const& message, std::function<void()> confirmed);
    // The toast: shows at once, fades after 2 s.
    void createTxtTip2(std::string const& message);
    // The success tips of a full claim (with its e-mail address) and a short one.
    void createTxtTip6(std::string const& email);
    void createTxtTip7();

    // --- The bag and the basket panel ---------------------------------------------
    // The bag button's press look and its tap, which leaves the sky for the panel.
    void createBagBtn();
    // The panel's close button and backdrop (and, with the basket, its slots).
    void createStarsBtn();

    // --- The sky -----------------------------------------------------------------
    // Pause the sky for a catch, and resume it when the star has landed.
    void stopModeAction1();
    void startModeAction1();
    // Leave the sky for the panel or a side page, and return to it.
    void stopModeAction() override;
    void startModeAction();

    // --- The basket: detail views and the claim form ------------------------------
    // (the views in main/detail_view.h, the form in main/claim_form.h)

    // Opens the prize detail view ("detailed0") with a prize record.
    void createDetailed0(Record prize);
    // Opens the content detail view ("detailed1") with a content record.
    void createDetailed1(Record content);
    // Loads a picture from an address into a view's picture container: the
    // small loader first, then the picture at the screen's width, and the
    // view's text 50 pixels below it.
    void loadPicture(sp::Container& container, std::string const& url);
    // Opens the claim form ("importation") for a prize record.
    void createImportation(Record prize);
    // === The game on the sky: the draw, the mascot, shakes, meteors ==============
    // (draw.cpp, shake.cpp, sky_effects.cpp; the mascot clips in mascot_clips.cpp)

    // The mascot's phrases by group: catch, miss, change, nearly full, full.
    std::array<std::vector<std::string>, 5> txtArr;
    std::uint32_t speeds { 0 }; // shake energy, used up one unit a tick by the shake flight
    ShakeDetector shakeDetector; // its threshold is 50 when sensitive, else 60
    sp::AccelerometerSource* accl { nullptr }; // set by createAccelerometer when rock is 1
    std::unique_ptr<sp::Timer> autoTimer; // the ten-minute pick
    double oldX { 0 }, oldY { 0 }; // where the last press on the mascot began

    // Starts one draw, unless the basket is full.
    void RequestData();
    // Shows the mascot clip of a code ("113", "2", "01"...): replays it when it
    // is the one showing, else loads it into the mascot holder.
    void createStarMan(std::string const& code);
    // Shake detection on one accelerometer sample.
    void updateHandler(sp::Acceleration const& sample);
    // The end of the first load starts these, in this order.
    void createBg();
    void createAutoTimer();
    void createAccelerometer();
    void createMeteor();
    void createStarManContainerMove();
    // The nearest holder position (in this screen's space) at which the whole
    // mascot, its glow included, is on the screen and clear of the menu's set button.
    sp::Point starManOnScreen(sp::Point at) const;
    // The thrown star, from the mascot to the bag, and its landing.
    void createThrow();
    void removeThrowMC();
    // The tap mark at the pointer position.
    void createClick(sp::Point stage_point);
    // A phrase of a group by the rounded random pick.
    std::string const& phrase(std::size_t group);
    // The idle clip code of a random variant: "121" with odds 1/2, "111" and "131" 1/4 each.
    std::string randomIdleCode();
    // Whether the shake clip's module is in the mascot holder.
    bool holdsShakeClip() const;

    // The addresses the screen asks for, each with a fresh cache-buster.
    std::string contentListUrl(std::string const& flag) const;
    std::string prizeListUrl() const;

private:
    void init() override;
    void removed() override;

    Host& host() const;

    // A list or detail reply that is no XML: the notice tip, whose dismissal
    // refreshes, or runs `dismissed` when one is given.
    void serverFault(std::string const& why, std::function<void()> dismissed = {});

    void firstLoadStep(std::string const& url, unsigned mode, std::shared_ptr<BasketLoad> load);
    void refreshStep(std::string const& url, unsigned mode, std::shared_ptr<BasketLoad> load);
    void showBasket(BasketLoad const& load);
    // The draw's reply and the random content's: each caught star counts as
    // one more record and one pending catch.
    void drawReply(std::string const& reply);
    void randomContentReply(std::string const& reply);
    // A success tip, sliding in over the claim form, which slides out; its
    // close returns to the sky with one record fewer.
    void showSuccess(std::string const& clip, std::string const* email);
    void closePanel();

    // The slot taps of the panel.
    void slotTapped(std::size_t index);
    // The two detail replies.
    void prizeDetailReply(std::string const& reply);
    void contentDetailReply(std::string const& reply);
    void deleteReply(std::string const& reply);
    void claimReply(std::string const& reply, unsigned mode);
    // --- The game (private) ---
    void listenToAccelerometer();
    void stopListening();
    void removeMeteors();
    // Every star still flying to the bag lands at once (the sky has been left).
    void landThrownStars();
    // The first steps of pausing and of leaving the sky: the sky area hidden,
    // the timer and the shake detection stopped, the star field still.
    void stillSky();
    // Stops every clip directly in the held mascot module and its shake flight.
    void stopHeldMascot();
    void onSkyTap(sp::PointerEvent const& e);
    std::unique_ptr<sp::AccelerometerSource::Subscription> m_accl_sub;
    // True from leaving the sky until the return to it: a landing then does not resume picking.
    bool m_leftSky { false };

    // The wait of the screen's requests, and the requests in flight, cancelled
    // when the screen leaves the stage. A success tip's button is the only way
    // back to the sky, so while it shows a refresh, or the retry of a request
    // that failed, waits in it and runs once the tip is closed.
    RequestWait m_wait;
    // The detail views, their pictures, drag and discard.
    DetailView m_details;
    // The claim form, its fields, hints, checks and submission.
    ClaimForm m_claim;
    bool m_started { false };
};

// The rounded random pick: the index of one of n choices (n >= 1) for a uniform
// u in [0, 1), u * (n - 1) rounded half up, so the first and the last choices
// come half as often as each inner one.
std::size_t rounded_pick(double u, std::size_t n);

// The mascot's phrases, five groups in order.
std::array<std::vector<std::string>, 5> mascot_phrases();

// Registers the tap mark as "click".
void register_click_module(sp::ClassRegistry& classes);

// Registers the main screen as "main" and the mascot clips as "starMan" + code.
void register_main_modules(sp::ClassRegistry& classes);

} // namespace starpick
