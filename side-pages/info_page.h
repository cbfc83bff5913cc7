#pragma once

#include "platform/display/display_object.h"
#include "platform/module.h"

namespace starpick {

class Host;

// The two information pages: `pages/p2_4`, whose long text `allMc/txt` the
// user drags up and down behind the window `allMc/masker`, and the static
// `pages/p2_2`. Both have the back button `allMc/btn0`, which returns to a
// fresh main screen.
class InfoPage final : public sp::Module {
public:
    enum class Kind { Scrolling, Static };
    InfoPage(sp::Runtime& runtime, Kind kind);

    Kind kind() const { return m_kind; }
    sp::DisplayObject* backBtn { nullptr };
    sp::DisplayObject* txt { nullptr };
    sp::DisplayObject* masker { nullptr };
    // The text's starting place, taken once at set-up.
    double x0 { 0 }, y0 { 0 };

    // The back button: stop listening and return to the main screen.
    void onBack();
    // A press on the text starts the drag; a release anywhere ends it.
    void onTextPress();
    void onRelease();
    bool dragging() const { return m_dragging; }

private:
    void init() override;
    void removed() override;
    void stopListening();
    Host* host() const;

    Kind m_kind;
    bool m_dragging { false };
};

} // namespace starpick
