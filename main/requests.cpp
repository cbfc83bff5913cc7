// The main screen's requests through its wait (main/request_wait.h): the first
// load and the refresh of the basket, the draw and its fallback.

#include "host/host.h"
#include "main/main_screen.h"
#include "platform/runtime.h"
#include "protocol/reply_reader.h"
#include "protocol/urls.h"

namespace starpick {

namespace {

constexpr char const* server_fault_text = "服务端异常,请重启程序";

} // namespace

void MainScreen::serverFault(std::string const& why, std::function<void()> dismissed)
{
    runtime().debug("main: " + why);
    createTxtTip0(server_fault_text, std::move(dismissed));
}

// --- The first load ----------------------------------------------------------

void MainScreen::firstGetInfosXML(std::string const& url, unsigned mode)
{
    firstLoadStep(url, mode, std::make_shared<BasketLoad>());
}

void MainScreen::firstLoadStep(std::string const& url, unsigned mode, std::shared_ptr<BasketLoad> load)
{
    auto retry = [this, url, mode, load] { firstLoadStep(url, mode, load); };
    // Until the first load ends nothing else starts the screen: a reply that is
    // no XML is tried again, the same step, when its notice is dismissed.
    m_wait.send(url, retry, [this, mode, load, retry](std::string const& reply) {
        if (mode == 1) {
            auto prizes = read_prize_list(reply);
            if (!prizes)
                return serverFault(prizes.error().message, retry);
            load->addPrizes(prizes.release_value());
            if (auto* txt = starsBtn->child_as<sp::TextField>("txt"))
                txt->set_text(redeemed_text(load->redeemed));
            if (load->infosArr.empty()) {
                std::string flag = urls::first_load_flag(runtime().random().next());
                firstLoadStep(contentListUrl(flag), 2, load);
            } else {
                lastData(load->infosArr);
            }
            return;
        }
        auto content = read_content_list(reply);
        if (!content)
            return serverFault(content.error().message, retry);
        if (mode == 0) {
            load->infosArr = content.release_value();
            firstLoadStep(prizeListUrl(), 1, load);
        } else {
            load->addContent(content.release_value());
            lastData(load->infosArr);
        }
    });
}

// --- The refresh -------------------------------------------------------------

void MainScreen::getInfosXML(std::string const& url, unsigned mode)
{
    // Until the first load has ended it is the load that reads the basket
    // (and its error tip or notice the only way on): a refresh then, such as
    // the foreground's, would take their place and never start the screen.
    if (!m_started)
        return;
    // A dialog waiting for the user's answer stays: the refresh follows it.
    if (m_wait.awaits_answer()) {
        m_wait.after_answer([this, url, mode] { getInfosXML(url, mode); });
        return;
    }
    refreshStep(url, mode, std::make_shared<BasketLoad>());
}

void MainScreen::refreshStep(std::string const& url, unsigned mode, std::shared_ptr<BasketLoad> load)
{
    auto retry = [this, url, mode, load] { refreshStep(url, mode, load); };
    m_wait.send(url, retry, [this, mode, load](std::string const& reply) {
        // A refresh that was on its way when a dialog came that waits for
        // the user's answer (a claim's success tip, a notice, a question)
        // starts again once it is answered.
        if (m_wait.awaits_answer()) {
            m_wait.after_answer([this] { getInfosXML(contentListUrl("all"), 0); });
            return;
        }
        if (mode == 0) {
            auto content = read_content_list(reply);
            if (!content)
                return serverFault(content.error().message);
            m_wait.remove_first_tip();
            load->infosArr = content.release_value();
            refreshStep(prizeListUrl(), 1, load);
            return;
        }
        auto prizes = read_prize_list(reply);
        if (!prizes)
            return serverFault(prizes.error().message);
        m_wait.remove_first_tip();
        m_wait.end_wait();
        load->addPrizes(prizes.release_value());
        showBasket(*load);
        load->infosArr.clear();
    });
}

void MainScreen::showBasket(BasketLoad const& load)
{
    if (auto* txt = starsBtn->child_as<sp::TextField>("txt"))
        txt->set_text(redeemed_text(load.redeemed));
    slots.fill(load.infosArr);
    totalNum = static_cast<std::uint32_t>(load.infosArr.size());
    dataNum = 0;
    if (auto* txt = bagBtn->child_as<sp::TextField>("txt"))
        txt->set_text(std::to_string(totalNum));
}

// --- The draw and its fallback ---------------------------------------------------

void MainScreen::getOneInfoXML(std::string const& url, unsigned mode)
{
    if (mode == 0) {
        m_wait.send_unseen(
            url, [this] { isSending = 0; }, [this](std::string const& reply) { drawReply(reply); });
        return;
    } else {
        m_wait.send(
            url, [this, url, mode] { getOneInfoXML(url, mode); },
            [this](std::string const& reply) { prizeDetailReply(reply); });
    }
}

void MainScreen::getOneInfoXML1(std::string const& url, unsigned mode)
{
    if (mode == 0) {
        m_wait.send_unseen(
            url, [this] { isSending = 0; }, [this](std::string const& reply) { randomContentReply(reply); });
        return;
    } else {
        m_wait.send(
            url, [this, url, mode] { getOneInfoXML1(url, mode); },
            [this](std::string const& reply) { contentDetailReply(reply); });
    }
}

void MainScreen::drawReply(std::string const& reply)
{
    auto entries = read_draw(reply);
    if (!entries) {
        // A reply that is no XML counts as a failed draw: nothing is caught.
        runtime().debug("main: " + entries.error().message);
        isSending = 0;
        return;
    }
    if (entries->empty()) {
        isSending = 0;
        return;
    }
    for (DrawEntry const& entry : *entries) {
        if (entry.outcome == DrawOutcome::Won) {
            ++totalNum;
            ++dataNum;
            isSending = 0;
        } else {
            isSending = 1;
            getOneInfoXML1(contentListUrl("random"), 0);
        }
    }
}

void MainScreen::randomContentReply(std::string const& reply)
{
    auto caught = read_random_content(reply);
    if (caught) {
        totalNum += static_cast<std::uint32_t>(caught->size());
        dataNum += static_cast<std::uint32_t>(caught->size());
    } else {
        runtime().debug("main: " + caught.error().message);
    }
    isSending = 0;
}

} // namespace starpick
