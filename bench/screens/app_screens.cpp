/*
 * Starts the whole app on canned server answers and walks it to one screen, so that the screen can
 * be drawn and measured. The constructor prepares the files and answers, installs the app and lets
 * five seconds pass; go_to then goes on from the sky by taps and waits. Both rely on run_ms, which
 * moves the app's clock frame by frame and draws some or all of the frames.
 */
#include "bench/screens/app_screens.h"

#include "app/modules.h"
#include "base/version.h"
#include "host/app_shell.h"
#include "main/main_screen.h"
#include "side-pages/demo.h"
#include "side-pages/nav.h"

#include <SDL.h>

#include <fstream>
#include <sstream>

namespace sp::bench {

namespace {

// The settings of a phone that has seen the intro: the splash hands over to the sky.
constexpr char const* settings_xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<detail>\n  <setting>\n"
                                     "    <rock>1</rock>\n    <sound>1</sound>\n    <vibrate>0</vibrate>\n"
                                     "    <sensitive>0</sensitive>\n    <deactivates>0</deactivates>\n"
                                     "    <intro>0</intro>\n  </setting>\n</detail>";

std::string list_of(std::string const& records)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><list>" + records + "</list>";
}

// A basket record of content, eight fields.
std::string content(int id)
{
    return "<data><id>" + std::to_string(id)
        + "</id><group>1</group><title>星空</title><source>夜空</source><text>正文</text><kind>1</kind><n/>"
          "<picturePath>/pic/c.jpg</picturePath></data>";
}

// A prize record, nine fields, to be sent by post.
std::string prize(int id)
{
    return "<data><id>" + std::to_string(id)
        + "</id><status>1</status><text>奖品</text><p>4</p><redeemed>0</redeemed><picture>/pic/p.jpg</picture>"
          "<e/><c/><deliveryKind>2</deliveryKind></data>";
}

// The detail of a content record, with a few lines of text and its picture.
std::string content_detail()
{
    return "<data><id>1</id><g>1</g><t>星空</t><s>夜空</s><text>夏夜的银河横跨天空，牛郎星和织女星隔河相望。"
           "在远离城市灯光的地方，肉眼就能看见数千颗星星。</text><c>2026</c><k>1</k>"
           "<picturePath>/pic/c.jpg</picturePath></data>";
}

// Binary mode keeps the picture's bytes unchanged. A file that can't be opened gives an empty
// string, not an error.
std::string file_bytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

char const* screen_name(Screen screen)
{
    switch (screen) {
    case Screen::Sky:
        return "sky";
    case Screen::Basket:
        return "basket";
    case Screen::Detail:
        return "detail";
    case Screen::Claim:
        return "claim";
    case Screen::Menu:
        return "menu";
    case Screen::Demo:
        return "demo";
    }
    return "?";
}

ScreenApp::ScreenApp(int width, int height, bool every_frame)
    : m_width(width)
    , m_height(height)
    , m_every_frame(every_frame)
    , t({ .width = width, .height = height })
{
    m_surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    m_sdl = m_surface ? SDL_CreateSoftwareRenderer(m_surface) : nullptr;
    m_renderer = std::make_unique<SdlRenderer>(m_sdl, width, height, m_fonts);
    t.rt().set_renderer(m_renderer.get());
    t.rt().set_text_measurer(&m_fonts);
    // The settings and the answers have to be in place before install_app and the five seconds
    // after it, in which the app starts up.
    t.files.put(FileStorage::Root::Private, "star/setting.xml", settings_xml);
    // The first matching part answers, so the longer parts come first.
    t.http.respond("/download/app/versions.xml",
        "<versions><version>" + std::string(sp::app_version) + "</version><gamename>摘星星</gamename></versions>");
    // go_to counts on exactly five content records ahead of the prize when it taps slot 0 or slot
    // 5.
    std::string records;
    for (int id = 1; id <= 5; ++id)
        records += content(id);
    t.http.respond("getAdvInfoByFlag?flag=all", list_of(records));
    t.http.respond("getAdvInfoByFlag?flag=", list_of(""));
    t.http.respond("sendPrize!queryMyPrizes", list_of(prize(7)));
    t.http.respond("getContentInfoById?id=", list_of(content_detail()));
    t.http.respond("/pic/", file_bytes(std::string(STARPICK_ASSET_DIR) + "/server/content-1.jpg"));
    m_host = &starpick::install_app(t.rt(), t.server_url(), starpick::app_modules());
    // The splash, the update check, the 2 s wait, the sky's loads and its first seconds.
    run_ms(5000);
}

// The order matters: the display objects go while the renderer still lives, then the SdlRenderer,
// which was built on m_sdl, then m_sdl itself, and last the surface it draws into.
ScreenApp::~ScreenApp()
{
    t.stage().remove_children();
    m_renderer.reset();
    if (m_sdl)
        SDL_DestroyRenderer(m_sdl);
    if (m_surface)
        SDL_FreeSurface(m_surface);
}

void ScreenApp::run_ms(double ms)
{
    // The end is fixed on the app's clock and whole frames run until it is reached, so even 1 ms
    // costs a frame and the clock may pass the end. Zero runs none.
    Micros end = t.rt().now() + micros_from_ms(ms);
    while (t.rt().now() < end) {
        t.frames(1);
        if (m_every_frame || t.rt().frame() % 10 == 0)
            m_renderer->render(t.stage());
    }
}

void ScreenApp::tap(DisplayObject const& object)
{
    // The press needs device pixels, so the centre goes through the stage's transform: x 100 and w
    // 40 give 120 before it.
    Rect r = object.bounds_in(nullptr);
    Point p = t.stage().stage_to_device().apply(Point { r.x + r.w / 2, r.y + r.h / 2 });
    t.press(p.x, p.y);
    if (m_every_frame)
        m_renderer->render(t.stage());
    t.release(p.x, p.y);
    if (m_every_frame)
        m_renderer->render(t.stage());
}

std::string ScreenApp::go_to(Screen screen)
{
    // The walk has to start at the sky: the main screen and the menu must each be the first child
    // of their container, and a null from either cast ends it with a message.
    auto* main = dynamic_cast<starpick::MainScreen*>(m_host->pageContainer.child_at(0));
    auto* nav = dynamic_cast<starpick::Nav*>(m_host->navContainer.child_at(0));
    if (!main || !nav)
        return "the sky: no main screen or menu";
    switch (screen) {
    case Screen::Sky:
        return {};
    case Screen::Basket:
    case Screen::Detail:
    case Screen::Claim: {
        tap(*main->bagBtn);
        run_ms(1000);
        if (screen == Screen::Basket)
            return {};
        // The slots hold the five content records, then the prize.
        tap(*main->slots.slot(screen == Screen::Detail ? 0 : 5));
        run_ms(1500);
        // A content record opens as "detailed1" and the prize as "detailed0"; the claim button is
        // looked for in the prize's view only.
        auto* view = main->subMainContainer->child_as<Container>(screen == Screen::Detail ? "detailed1" : "detailed0");
        if (!view)
            return "no detail view";
        if (screen == Screen::Detail)
            return {};
        auto* claim = view->child_by_name("btn1");
        if (!claim)
            return "no claim button";
        tap(*claim);
        run_ms(1500);
        return main->subMainContainer->child_by_name("importation") ? "" : "no claim form";
    }
    case Screen::Menu:
    case Screen::Demo: {
        tap(*nav->setBtn);
        run_ms(600);
        if (screen == Screen::Menu)
            return {};
        tap(*nav->entries[2]);
        run_ms(100);
        // The demo is expected in the place where the main screen was found, so main is not to be
        // used after this tap.
        auto* demo = dynamic_cast<starpick::Demo*>(m_host->pageContainer.child_at(0));
        if (!demo)
            return "no demo";
        // The first step where the demo waits for the user.
        for (int i = 0; i < 1000 && demo->is_playing(); ++i)
            run_ms(1);
        // The loop gives up after 1000 rounds of at least one frame each, so a demo that plays on
        // is reported and can't hang the run.
        return demo->is_playing() ? "the demo never stopped" : "";
    }
    }
    return "unknown screen";
}

} // namespace sp::bench
