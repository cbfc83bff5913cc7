// The app in a browser page: the web device, the app's modules and the
// driver, stepped once a browser frame by the page's main loop.

#include "app/modules.h"
#include "app/web_device.h"
#include "app/web_driver.h"
#include "host/app_shell.h"

#include <emscripten.h>

#include <memory>

namespace {

std::unique_ptr<starpick::WebDevice> g_device;
std::unique_ptr<starpick::WebDriver> g_driver;

void step() { g_driver->step(); }

} // namespace

int main()
{
    using namespace starpick;
    auto opened = WebDevice::open();
    if (!opened) {
        sp::web_page::log_message("starpick: " + opened.error().message);
        return 1;
    }
    g_device = opened.release_value();
    install_app(g_device->runtime(), sp::web_page::origin(), app_modules());
    g_driver = std::make_unique<WebDriver>(*g_device);
    // The browser calls step once a frame; main returns at once and the
    // device lives on with the page.
    emscripten_set_main_loop(step, 0, 0);
    return 0;
}
