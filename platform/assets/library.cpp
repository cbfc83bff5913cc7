/*
 * Builds trees of display objects from XML layout files. A request becomes a package path, the
 * parsed definition comes from a cache or is read and parsed, a root is made from a registered
 * class or as a plain Clip, and build fills it child by child. Nested library clips go back
 * through create_clip, which keeps a stack of the names under construction to stop cycles and
 * excessive depth. Children must exist before the timeline is bound, because its targets are
 * picked from them by index.
 */
#include "platform/assets/library.h"

#include "base/assert.h"
#include "platform/assets/assets.h"
#include "platform/assets/layout.h"
#include "platform/display/text_field.h"

#include <algorithm>

namespace sp {

void ClassRegistry::add(std::string name, Factory factory)
{
    // An empty factory is refused here because make_root calls whatever find returns. Adding a
    // name again replaces the earlier factory.
    SP_ASSERT(factory);
    m_factories[std::move(name)] = std::move(factory);
}

ClassRegistry::Factory const* ClassRegistry::find(std::string_view name) const
{
    // A null result is an ordinary answer, not an error: make_root then falls back to a plain
    // Clip.
    auto it = m_factories.find(name);
    return it == m_factories.end() ? nullptr : &it->second;
}

namespace {

// Library clip names are plain words ("KnowTip", "stars_unit", "UpdataTip0").
// A clip name is letters, digits and underscores, in folders separated by "/"
// ("main/KnowTip0"); no segment is empty, so no name leaves library/.
bool is_clip_name(std::string_view name)
{
    // Starting as true rejects the empty name and a leading slash. "a//b" fails at its second
    // slash, and "main/" fails at the final return.
    bool segment_empty = true;
    for (char c : name) {
        if (c == '/') {
            if (segment_empty)
                return false;
            segment_empty = true;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            segment_empty = false;
        } else {
            return false;
        }
    }
    return !segment_empty;
}

bool is_digits(std::string_view s)
{
    // Empty input must be false, since all_of is true for an empty range and base_name would then
    // accept "Tip--200" as having two numbers.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where a node is, for messages: "library/KnowTip.xml:12".
struct Place {
    // Both members are references, so the strings must outlive the build; callers keep them as
    // locals around the call to build.
    std::string const& file;
    std::string const& source; // what built objects name as their source
};

std::string at(Place const& place, LayoutNode const& node) { return place.file + ":" + std::to_string(node.line); }

void apply_common(DisplayObject& o, LayoutCommon const& c)
{
    // Only attributes the file gave are copied. Copying the defaults too would overwrite values
    // that a registered class set on its own object, such as an alpha other than 1.
    if (c.has(LayoutField::Name))
        o.name = c.name;
    if (c.has(LayoutField::X))
        o.x = c.x;
    if (c.has(LayoutField::Y))
        o.y = c.y;
    if (c.has(LayoutField::Z))
        o.z = c.z;
    if (c.has(LayoutField::Rotation))
        o.rotation = c.rotation;
    if (c.has(LayoutField::ScaleX))
        o.scale_x = c.scale_x;
    if (c.has(LayoutField::ScaleY))
        o.scale_y = c.scale_y;
    if (c.has(LayoutField::Alpha))
        o.alpha = c.alpha;
    if (c.has(LayoutField::Visible))
        o.visible = c.visible;
    if (c.has(LayoutField::Tint))
        o.tint = c.tint;
    if (c.has(LayoutField::Mouse))
        o.mouse_enabled = c.mouse_enabled;
    if (c.has(LayoutField::ChildrenMouse))
        o.mouse_children = c.mouse_children;
    if (c.has(LayoutField::Hand))
        o.hand_cursor = c.hand_cursor;
}

void apply_autoplay(Clip& clip, Autoplay autoplay)
{
    // Inherit does nothing, so an instance keeps the state that its own file or class gave it.
    if (autoplay == Autoplay::Play)
        clip.play();
    else if (autoplay == Autoplay::Stop)
        clip.stop();
}

} // namespace

struct Library::Impl {
    LibraryDeps deps;
    // Parsed files by package path; instances are never cached.
    std::map<std::string, std::shared_ptr<LayoutClip const>, std::less<>> definitions;
    // The library clips being built right now, outermost first (the cycle guard).
    std::vector<std::string> building;
    // Objects made so far by the create() or create_module() under way, and
    // what it builds: a few small files that each place many copies of the
    // next would otherwise multiply into more objects than memory holds.
    std::size_t objects_made { 0 };
    std::string outermost {};

    Result<std::shared_ptr<LayoutClip const>> definition(std::string const& file)
    {
        // Only successful parses are stored, so a file that failed is read and parsed again on the
        // next request. Cached definitions are const and shared by the instances built from them.
        if (auto it = definitions.find(file); it != definitions.end())
            return it->second;
        std::string xml = SP_TRY(deps.assets.read(file));
        auto parsed = parse_layout(xml, file);
        if (parsed)
            definitions.emplace(file, *parsed);
        return parsed;
    }

    // The root object: the registered class for `class_name`, or a plain clip.
    Result<std::shared_ptr<Clip>> make_root(std::string_view class_name, LayoutClip const& def, std::string const& file)
    {
        std::shared_ptr<Clip> root;
        if (ClassRegistry::Factory const* factory = deps.classes.find(class_name)) {
            root = deps.make(*factory);
            if (!root)
                return Error { file + ": class " + std::string(class_name) + " made no clip" };
        } else {
            // The frame count is known here for a plain clip; a clip from a factory gets its count
            // in build.
            root = std::make_shared<Clip>(deps.clips, def.frames);
        }
        if (def.autoplay == Autoplay::Stop)
            root->stop();
        return root;
    }

    Result<std::shared_ptr<Clip>> create_clip(std::string_view name)
    {
        std::string file = "library/" + std::string(name) + ".xml";
        if (!is_clip_name(name))
            return Error { "library clip \"" + std::string(name) + "\": not a clip name" };
        // Without this check, two clips that place each other would recurse. With A and B being
        // built, asking for A again reports the chain "A > B > A".
        if (std::find(building.begin(), building.end(), name) != building.end()) {
            std::string chain;
            for (auto const& b : building)
                chain += b + " > ";
            return Error { file + ": clip " + std::string(name) + " contains itself (" + chain + std::string(name)
                + ")" };
        }
        if (building.size() >= static_cast<std::size_t>(layout_max_depth))
            return Error { file + ": library clips nest deeper than " + std::to_string(layout_max_depth) };
        if (building.empty())
            start_counting(file);

        std::shared_ptr<LayoutClip const> def = SP_TRY(definition(file));
        std::shared_ptr<Clip> root = SP_TRY(make_root(name, *def, file));
        std::string source(name);
        root->source = source;

        building.push_back(source);
        Result<void> built = build(*root, *def, Place { file, source });
        // The name is popped before the result is examined. If a failed build returned first, the
        // name would stay on the stack and the next request for this clip would be reported as
        // containing itself.
        building.pop_back();
        SP_TRY(std::move(built));
        // Called only once the children are in place and the timeline or frame count is set.
        root->begin();
        return root;
    }

    // Builds the children of `def` into `clip` and binds its timeline.
    Result<void> build(Clip& clip, LayoutClip const& def, Place const& place)
    {
        // Holds one entry per authored child, in order, so child_index can address it directly. If
        // only child 2 of four is animated, the track set has size 1, child_index(0) is 2, and the
        // sole target is made[2].
        std::vector<DisplayPtr> made;
        made.reserve(def.children.size());
        for (LayoutNode const& node : def.children) {
            DisplayPtr child = SP_TRY(build_node(node, place));
            clip.add_child(child);
            made.push_back(std::move(child));
        }
        if (def.tracks) {
            std::vector<std::weak_ptr<DisplayObject>> targets;
            targets.reserve(def.tracks->size());
            for (std::size_t i = 0; i < def.tracks->size(); ++i)
                targets.push_back(made[static_cast<std::size_t>(def.tracks->child_index(i))]);
            clip.set_timeline(std::make_shared<LayoutTimeline>(def.tracks, std::move(targets)));
        } else {
            // Without tracks no timeline carries the frame count, so it is set directly; a clip
            // made by a factory has not been given it before.
            clip.set_total_frames(def.frames);
        }
        return {};
    }

    void start_counting(std::string const& file)
    {
        objects_made = 0;
        outermost = file;
    }

    Result<DisplayPtr> build_node(LayoutNode const& node, Place const& place)
    {
        if (++objects_made > library_max_objects)
            return Error { outermost + ": builds more than " + std::to_string(library_max_objects) + " objects" };
        DisplayPtr made;
        switch (node.kind) {
        case LayoutKind::Clip: {
            // Inline content belongs to the same file, so it recurses through build with the same
            // place and adds nothing to the stack of library names.
            auto clip = std::make_shared<Clip>(deps.clips, node.clip->frames);
            clip->source = place.source;
            SP_TRY(build(*clip, *node.clip, place));
            apply_autoplay(*clip, node.autoplay);
            clip->begin();
            made = std::move(clip);
            break;
        }
        case LayoutKind::Instance: {
            auto clip = create_clip(node.src);
            // Each level puts its own position in front, so a failure reads from the outside in:
            // "library/A.xml:12: library/B.xml:5: " and then the cause.
            if (!clip)
                return Error { at(place, node) + ": " + clip.error().message };
            // create_clip has already applied the file's own autoplay, so a Play or Stop on the
            // placing node comes later and wins.
            apply_autoplay(**clip, node.autoplay);
            made = std::move(*clip);
            break;
        }
        case LayoutKind::Symbol: {
            auto art = deps.assets.vector_art(node.src);
            if (!art)
                return Error { at(place, node) + ": " + art.error().message };
            made = std::make_shared<Symbol>(*art);
            // Symbols and pictures name their asset as source, while shapes, texts and inline
            // clips name the layout they were authored in.
            made->source = node.src;
            break;
        }
        case LayoutKind::Picture: {
            auto image = deps.assets.image(node.src);
            if (!image)
                return Error { at(place, node) + ": " + image.error().message };
            auto picture = std::make_shared<Picture>(*image);
            picture->smoothing = node.smoothing;
            picture->source = node.src;
            made = std::move(picture);
            break;
        }
        case LayoutKind::Shape: {
            auto shape = std::make_shared<Shape>();
            for (Shape::Fill const& f : node.fills) {
                switch (f.figure) {
                case Shape::Figure::Rect:
                    shape->fill_rect(f.rect, f.color, f.alpha);
                    break;
                case Shape::Figure::RoundRect:
                    shape->fill_round_rect(f.rect, f.radius, f.color, f.alpha);
                    break;
                case Shape::Figure::Ellipse:
                    shape->fill_ellipse(f.rect, f.color, f.alpha);
                    break;
                }
            }
            shape->source = place.source;
            made = std::move(shape);
            break;
        }
        case LayoutKind::Text: {
            auto field = std::make_shared<TextField>(deps.measurer());
            LayoutText const& t = node.text;
            field->type = t.type;
            field->align = t.align;
            field->style = t.style;
            field->color = t.color;
            field->box_width = t.width;
            field->box_height = t.height;
            field->multiline = t.multiline;
            field->auto_size = t.auto_size;
            field->selectable = t.selectable;
            field->restrict = t.restrict;
            field->max_chars = t.max_chars;
            // The text goes in after the style, box and input limits, so anything set_text derives
            // from those fields sees their final values.
            field->set_text(t.text);
            field->source = place.source;
            made = std::move(field);
            break;
        }
        }
        // Runs after the object is complete, so attributes on the placing node override what the
        // clip's class set. It also runs before the parent binds its timeline, so these values are
        // the starting state that keyed properties replace.
        apply_common(*made, node.common);
        return made;
    }
};

Library::Library(LibraryDeps deps)
    : m_impl(std::make_unique<Impl>(Impl { std::move(deps), {}, {} }))
{
}

// Defined here because destroying the owned Impl needs its complete type, which exists only in
// this file.
Library::~Library() = default;

Result<std::shared_ptr<Clip>> Library::create(std::string_view name) { return m_impl->create_clip(name); }

Result<std::shared_ptr<Clip>> Library::create_module(std::string_view path)
{
    if (path.empty())
        return Error { "module: empty path" };
    std::string file = "modules/" + std::string(path) + ".xml";
    std::shared_ptr<LayoutClip const> def = SP_TRY(m_impl->definition(file));
    // The class is looked up without the size suffix, so "Tip-300-200" and "Tip-400-200" share the
    // class "Tip" while each reads its own file. The source set below keeps the full path.
    std::shared_ptr<Clip> root = SP_TRY(m_impl->make_root(base_name(path), *def, file));
    std::string source(path);
    root->source = source;
    m_impl->start_counting(file);
    SP_TRY(m_impl->build(*root, *def, Place { file, source }));
    // Unlike create_clip, this returns the root without having called begin() on it.
    return root;
}

bool Library::module_exists(std::string_view path) const
{
    // Only looks for the file, so create_module can still fail on a module reported here, for
    // instance when its XML does not parse.
    return !path.empty() && m_impl->deps.assets.exists("modules/" + std::string(path) + ".xml");
}

std::string Library::base_name(std::string_view path)
{
    // Strips a suffix of exactly two numbers, working from the end: "Tip-300-200" has dashes at 7
    // and 3 and yields "Tip". "Tip-300" and "Tip-a-200" come back whole, because both parts must
    // be digits. Folders stay in the result.
    std::size_t dash_h = path.rfind('-');
    // Ruling out position 0 keeps `dash_h - 1` below from wrapping round, and the same test on
    // dash_w keeps the base from being empty.
    if (dash_h == std::string_view::npos || dash_h == 0 || !is_digits(path.substr(dash_h + 1)))
        return std::string(path);
    std::size_t dash_w = path.rfind('-', dash_h - 1);
    if (dash_w == std::string_view::npos || dash_w == 0 || !is_digits(path.substr(dash_w + 1, dash_h - dash_w - 1)))
        return std::string(path);
    return std::string(path.substr(0, dash_w));
}

} // namespace sp
