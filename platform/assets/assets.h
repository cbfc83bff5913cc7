#pragma once

#include "base/result.h"
#include "platform/display/graphics.h"

#include <map>
#include <memory>
#include <string>

namespace sp {

// The app package: files under one directory, named by relative paths such as
// "pic/bg-720-1280.jpg". Decoded pictures and vector art are cached (they are
// immutable); display objects made from them are never shared.
class Assets {
public:
    explicit Assets(std::string root);
    std::string const& root() const { return m_root; }
    // The absolute path of a package file (paths that climb out are refused: empty).
    std::string path_of(std::string const& relative) const;
    bool exists(std::string const& relative) const;
    Result<std::string> read(std::string const& relative) const;
    // A JPEG or PNG picture.
    Result<std::shared_ptr<Image const>> image(std::string const& relative);
    // An SVG document with its view box.
    Result<std::shared_ptr<VectorArt const>> vector_art(std::string const& relative);

private:
    std::string m_root;
    std::map<std::string, std::shared_ptr<Image const>> m_images;
    std::map<std::string, std::shared_ptr<VectorArt const>> m_art;
};

} // namespace sp
