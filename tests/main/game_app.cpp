/*
 * Brings up a main screen whose game already runs and lets tests step it tick by tick. The
 * constructor writes the settings into the host, loads the screen again so that they are read, and
 * answers its first load. The helpers look the clip up in the mascot holder at each call and keep
 * no pointer, so they go on working after one clip has replaced another.
 */
#include "tests/main/game_app.h"

namespace starpick::test {

GameApp::GameApp(GameOptions o)
    : MainApp({ .seed = o.seed, .asset_dir = o.asset_dir })
{
    host->statusArr[0] = o.rock;
    host->statusArr[1] = o.sound;
    host->statusArr[2] = o.vibrate;
    host->statusArr[3] = o.sensitive;
    // The settings are read as the screen starts: start it again.
    host->loadModule(host->pageContainer, "main" + host->Prefix);
    t.frames(2);
    std::vector<std::string> content;
    for (int i = 1; i <= o.records; ++i)
        content.push_back(MainApp::content(std::to_string(i)));
    first_load(MainApp::reply(content), MainApp::reply({}), MainApp::reply({ MainApp::content("99") }));
    t.frames(2); // the first idle clip has loaded
}

MascotClip* GameApp::held() const { return dynamic_cast<MascotClip*>(main().starManContainer->child_at(0)); }

std::string GameApp::held_code() const
{
    MascotClip* clip = held();
    return clip ? clip->code : std::string();
}

int GameApp::frame() const
{
    MascotClip* clip = held();
    return clip && clip->anim() ? clip->anim()->current_frame() : 0;
}

void GameApp::show(std::string const& code)
{
    main().createStarMan(code);
    t.frames(1);
}

bool GameApp::play_to(int target)
{
    // The frame is compared before the tick, so a clip already on the target returns at once
    // without moving.
    for (int i = 0; i < 400; ++i) {
        if (frame() == target)
            return true;
        t.frames(1);
    }
    // A clip that arrives on the 400th tick has left the loop unchecked, so it is looked at once
    // more.
    return frame() == target;
}

void GameApp::sample(double x, double y, double z)
{
    t.accelerometer.emit({ x, y, z });
    t.frames(1);
}

std::string GameApp::text_of(sp::Container const& parent, char const* name)
{
    auto* txt = parent.child_as<sp::TextField>(name);
    return txt ? txt->text() : "<none>";
}

} // namespace starpick::test
