#pragma once

#include "base/result.h"
#include "platform/display/clip.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace sp {

class Assets;
class Runtime;
class TextMeasurer;

// C++ classes by name: a module's base name ("intro") or a library clip's name
// ("UpdataTip0"). A registered class gives the root its code; the authored
// layout gives it its children and timeline.
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Clip>(Runtime&)>;
    void add(std::string name, Factory factory);
    // The factory for a name, or null.
    Factory const* find(std::string_view name) const;

private:
    std::map<std::string, Factory, std::less<>> m_factories;
};

// Authored clips: each library clip is a layout file "library/<Name>.xml" of the
// app package; each module is a layout file "modules/<path>.xml". Files are
// parsed once; every create() builds a fresh display tree.
//
// One create() or create_module() builds at most `library_max_objects` display
// objects, nested clips' included; past that it fails, naming the clip.
inline constexpr std::size_t library_max_objects = 10'000;

// What the library reads and builds with, given at construction: the app
// package, the registered classes, the scheduler its clips play on and the
// text measurer in use when a text field is made (set after start, so asked
// each time). `make` runs a class's factory, handing it what classes are
// built with.
struct LibraryDeps {
    Assets& assets;
    ClassRegistry const& classes;
    ClipScheduler& clips;
    std::function<std::shared_ptr<Clip>(ClassRegistry::Factory const&)> make;
    std::function<TextMeasurer const*()> measurer;
};

class Library {
public:
    explicit Library(LibraryDeps deps);
    ~Library();

    // A new instance of a library clip (begun: frame 1 entered), or an error when
    // there is no such clip.
    Result<std::shared_ptr<Clip>> create(std::string_view name);
    // A new module root for a module path such as "intro-720-1280" or
    // "pages/p2_1-480-800" (the class is looked up by the base name, without the
    // profile suffix). The root is built but not begun.
    Result<std::shared_ptr<Clip>> create_module(std::string_view path);
    bool module_exists(std::string_view path) const;

    // The base name of a module path: the profile suffix "-W-H" taken off.
    static std::string base_name(std::string_view path);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace sp
