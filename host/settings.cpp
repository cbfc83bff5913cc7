// The settings store: six values in "star/setting.xml" of the private storage.

#include "host/host.h"

#include "base/text.h"
#include "platform/runtime.h"

#include <pugixml.hpp>

namespace starpick {

namespace {

using Root = sp::FileStorage::Root;

constexpr char const* names[6] = { "rock", "sound", "vibrate", "sensitive", "deactivates", "intro" };
constexpr char const* declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

} // namespace

std::string settings_document(std::array<SettingValue, setting::count> const& values)
{
    std::string doc = declaration;
    doc += "\n<detail>\n  <setting>\n";
    for (int i = 0; i < 6; ++i) {
        doc += "    <";
        doc += names[i];
        doc += '>';
        doc += sp::xml_escape(values[i].text());
        doc += "</";
        doc += names[i];
        doc += ">\n";
    }
    doc += "  </setting>\n</detail>";
    return doc;
}

sp::Result<std::array<SettingValue, setting::count>> parse_settings(std::string const& text)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
        return sp::Error { "not well-formed XML" };
    pugi::xml_node setting = doc.document_element().child("setting");
    if (!setting)
        return sp::Error { "no setting element" };
    std::array<SettingValue, setting::count> values;
    for (int i = 0; i < 6; ++i)
        values[i] = SettingValue::from_text(setting.child(names[i]).text().get());
    return values;
}

double SettingValue::number() const { return sp::read_decimal(m_text).value_or(0); }

void Host::judge()
{
    if (!runtime().services().files->exists(Root::Private, file)) {
        writeData(); // the first run: the start values
        return;
    }
    auto read = readDatat();
    if (read)
        return;
    // An unreadable file counts as the first run: the start values apply and
    // the file is written afresh, so start-up always goes on.
    runtime().debug("settings: " + read.error().message + "; using the start values");
    statusArr = start_settings();
    writeData();
}

sp::Result<void> Host::readDatat()
{
    std::string text = SP_TRY(runtime().services().files->read_text(Root::Private, file));
    statusArr = SP_TRY(parse_settings(text));
    return {};
}

void Host::writeData()
{
    auto written = runtime().services().files->write_text(Root::Private, file, settings_document(statusArr));
    if (!written) // the values in memory stay in force for this run
        runtime().debug("settings: " + written.error().message);
}

} // namespace starpick
