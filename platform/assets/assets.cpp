/*
 * Turns package-relative names into file contents, pictures and vector art. File access goes
 * through path_of, whose empty result marks a refused name, so exists, read and the loaders share
 * one path rule. The image and vector_art loaders look in their cache first, then read, decode and
 * store, so a failed load leaves no entry and the next call tries again.
 */
#include "platform/assets/assets.h"

#include "platform/assets/image_decode.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace sp {

namespace {

// The bytes of a file of the package at its absolute path.
std::optional<std::string> read_whole_package_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return bytes.str();
}

// A package path is relative, uses '/' only and never climbs out of the root.
bool is_package_path(std::string const& relative)
{
    if (relative.empty() || relative.front() == '/')
        return false;
    if (relative.find('\\') != std::string::npos || relative.find('\0') != std::string::npos)
        return false;
    // Checks one segment between slashes at a time, so "pic/../a.png" is refused at its second
    // segment while "a..b.png" passes. The last segment has no slash after it, so its end is the
    // string's size and the next start lies past that, which ends the loop.
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        if (relative.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

Assets::Assets(std::string root)
    : m_root(std::move(root))
{
    // path_of puts in its own '/', so "app//" becomes "app" here; the size test keeps a root of
    // "/" from becoming empty.
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
}

std::string Assets::path_of(std::string const& relative) const
{
    if (!is_package_path(relative))
        return {};
    return m_root + "/" + relative;
}

bool Assets::exists(std::string const& relative) const
{
    std::string path = path_of(relative);
    if (path.empty())
        return false;
    // The error_code overload reports a failed lookup as false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

Result<std::string> Assets::read(std::string const& relative) const
{
    std::string path = path_of(relative);
    if (path.empty())
        return Error { relative + ": not a path inside the package" };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return Error { relative + ": no such file" };
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error { relative + ": cannot open" };
    std::ostringstream bytes;
    // An empty file inserts nothing, which marks only `bytes` as failed, so it comes back as an
    // empty string and not as an error.
    bytes << in.rdbuf();
    if (in.bad())
        return Error { relative + ": read failed" };
    return bytes.str();
}

Result<std::shared_ptr<Image const>> Assets::image(std::string const& relative)
{
    if (auto it = m_images.find(relative); it != m_images.end())
        return it->second;
    std::string bytes = SP_TRY(read(relative));
    auto decoded = SP_TRY(decode_pixels(bytes, relative));
    // Once uploaded the picture may let its pixels go: it reads them from the
    // package again when it needs them (a tint's silhouette, an evicted texture).
    Image::Reload reload = [path = path_of(relative), relative]() -> std::vector<std::uint8_t> {
        // Works from captured copies of both strings, so it does not need this Assets to be alive.
        // An empty vector stands for a failed read or decode.
        auto again = read_whole_package_file(path);
        if (!again)
            return {};
        auto pixels = decode_pixels(*again, relative);
        return pixels ? std::move(pixels->rgba) : std::vector<std::uint8_t> {};
    };
    auto image
        = std::make_shared<Image const>(decoded.width, decoded.height, std::move(decoded.rgba), std::move(reload));
    m_images.emplace(relative, image);
    return std::shared_ptr<Image const>(image);
}

Result<std::shared_ptr<VectorArt const>> Assets::vector_art(std::string const& relative)
{
    if (auto it = m_art.find(relative); it != m_art.end())
        return it->second;
    std::string svg = SP_TRY(read(relative));
    Rect box = SP_TRY(svg_view_box(svg, relative));
    auto art = std::make_shared<VectorArt const>(std::move(svg), box, relative);
    m_art.emplace(relative, art);
    return std::shared_ptr<VectorArt const>(art);
}

} // namespace sp
