// The settings store: six values in "star/setting.xml" of the private storage.

#include "host/host.h"

#include "platform/runtime.h"

#include <pugixml.hpp>

namespace starpick {

namespace {

constexpr char const* names[6] = { "rock", "sound", "vibrate", "sensitive", "deactivates", "intro" };
constexpr char const* declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

std::string escaped(std::string const& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

// The settings file's exact text for the given values.
std::string settings_document(std::array<SettingValue, 6> const& values)
{
    std::string doc = declaration;
    doc += "\n<detail>\n  <setting>\n";
    for (int i = 0; i < 6; ++i) {
        doc += "    <";
        doc += names[i];
        doc += '>';
        doc += escaped(values[i].text());
        doc += "</";
        doc += names[i];
        doc += ">\n";
    }
    doc += "  </setting>\n</detail>";
    return doc;
}

// Reads the six values from the file's text; false when it holds no setting element.
bool parse_settings(std::string const& text, std::array<SettingValue, 6>& out)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
        return false;
    pugi::xml_node setting = doc.document_element().child("setting");
    if (!setting)
        return false;
    for (int i = 0; i < 6; ++i)
        out[i] = SettingValue::from_text(setting.child(names[i]).text().get());
    return true;
}

void Host::judge()
{
    auto* files = runtime().services().files;
    if (files && files->exists(sp::FileStorage::Root::Private, file)) {
        auto text = files->read_text(sp::FileStorage::Root::Private, file);
        std::array<SettingValue, 6> values;
        if (text && parse_settings(*text, values)) {
            statusArr = values;
            return;
        }
        // An unreadable file counts as the first run: the start values apply and
        // the file is written afresh, so start-up always goes on.
        runtime().debug("settings: " + (text ? std::string("no setting element") : text.error().message)
            + "; using the start values");
        statusArr = { 1, 1, 0, 0, 0, 1 };
    }
    writeData();
}

void Host::readDatat()
{
    auto* files = runtime().services().files;
    if (!files)
        return;
    auto text = files->read_text(sp::FileStorage::Root::Private, file);
    std::array<SettingValue, 6> values;
    if (text && parse_settings(*text, values))
        statusArr = values;
}

void Host::writeData()
{
    auto* files = runtime().services().files;
    if (!files)
        return;
    auto written = files->write_text(sp::FileStorage::Root::Private, file, settings_document(statusArr));
    if (!written) // the values in memory stay in force for this run
        runtime().debug("settings: " + written.error().message);
}

void Host::writePackageFile(std::vector<std::uint8_t> fileData, std::function<void(bool)> written)
{
    auto* files = runtime().services().files;
    if (!files) {
        if (written)
            written(false);
        return;
    }
    files->write_bytes_async(sp::FileStorage::Root::Documents, "star/starupdata.apk", std::move(fileData),
        sp::guarded(this, [this, written](sp::Result<void> result) {
            if (!result) {
                runtime().debug("package: " + result.error().message);
                if (written)
                    written(false);
                return;
            }
            if (auto* device = runtime().services().device)
                device->install_package(device->shared_folder("star") + "/starupdata.apk");
            if (written)
                written(true);
        }));
}

} // namespace starpick
