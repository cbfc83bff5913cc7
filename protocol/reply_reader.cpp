#include "protocol/reply_reader.h"

#include <pugixml.hpp>

#include <utility>

namespace starpick {

namespace {

constexpr std::string_view overdue_reply = "prize_overdue";

bool is_text(pugi::xml_node node) { return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata; }

// All text inside `element`, nested elements and CDATA included, in document
// order. Walks the tree without recursion, so deep nesting cannot exhaust the
// stack.
std::string text_of(pugi::xml_node element)
{
    pugi::xml_node node = element.first_child();
    if (!node)
        return {};
    if (!node.next_sibling() && is_text(node))
        return node.value();
    std::string out;
    for (;;) {
        if (is_text(node))
            out += node.value();
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            continue;
        }
        while (node != element && !node.next_sibling())
            node = node.parent();
        if (node == element)
            break;
        node = node.next_sibling();
    }
    return out;
}

Record record_of(pugi::xml_node data)
{
    Record record;
    for (pugi::xml_node child : data.children())
        if (child.type() == pugi::node_element)
            record.push_back(text_of(child));
    return record;
}

// True for the root of a web page: `html` in any letter case, with or
// without a namespace prefix. A captive portal or a proxy's error page can be
// well-formed XHTML; read as a reply it would be an empty list. No other name
// of the root is ever looked at.
bool is_html(pugi::xml_node root)
{
    std::string_view name = root.name();
    if (auto colon = name.rfind(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    constexpr std::string_view html = "html";
    if (name.size() != html.size())
        return false;
    for (std::size_t i = 0; i < html.size(); ++i) {
        char c = name[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != html[i])
            return false;
    }
    return true;
}

// The document of a reply, or the error that names `place` and the offset.
sp::Result<pugi::xml_node> parse(pugi::xml_document& document, std::string_view reply, std::string_view place)
{
    // White-space-only text is kept so that a field's text is all of its
    // text; the white space between fields is never read, as only elements are.
    constexpr unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    pugi::xml_parse_result parsed = document.load_buffer(reply.data(), reply.size(), options, pugi::encoding_auto);
    if (!parsed) {
        return sp::Error { std::string(place) + ": not well-formed XML at offset " + std::to_string(parsed.offset)
            + " (" + parsed.description() + ")" };
    }
    pugi::xml_node root = document.document_element();
    if (is_html(root))
        return sp::Error { std::string(place) + ": an HTML page, not a reply" };
    return root;
}

sp::Result<std::vector<Record>> records_with_an_id(std::string_view reply, std::string_view place)
{
    auto records = read_records(reply, place);
    if (!records)
        return records.error();
    std::vector<Record> kept;
    kept.reserve(records->size());
    for (auto& record : *records)
        if (!id_is_zero(content::id(record)))
            kept.push_back(std::move(record));
    return kept;
}

} // namespace

sp::Result<std::vector<Record>> read_records(std::string_view reply, std::string_view place)
{
    pugi::xml_document document;
    auto root = parse(document, reply, place);
    if (!root)
        return root.error();
    std::vector<Record> records;
    for (pugi::xml_node data : root->children("data"))
        records.push_back(record_of(data));
    return records;
}

sp::Result<std::vector<Record>> read_content_list(std::string_view reply)
{
    return records_with_an_id(reply, "content list");
}

sp::Result<std::vector<Record>> read_random_content(std::string_view reply)
{
    return records_with_an_id(reply, "random content");
}

sp::Result<std::optional<Record>> read_content_detail(std::string_view reply)
{
    pugi::xml_document document;
    auto root = parse(document, reply, "content detail");
    if (!root)
        return root.error();
    pugi::xml_node data = root->child("data");
    if (!data)
        return std::optional<Record> {};
    Record record = record_of(data);
    if (id_is_zero(content::id(record)))
        return std::optional<Record> {};
    return std::optional<Record> { std::move(record) };
}

sp::Result<PrizeList> read_prize_list(std::string_view reply)
{
    auto records = read_records(reply, "prize list");
    if (!records)
        return records.error();
    PrizeList list;
    for (auto& record : *records) {
        if (prize::is_held(record))
            list.held.push_back(std::move(record));
        else if (prize::is_redeemed(record))
            ++list.redeemed;
    }
    return list;
}

sp::Result<std::optional<Record>> read_prize_detail(std::string_view reply, std::string_view tapped_id)
{
    auto records = read_records(reply, "prize detail");
    if (!records)
        return records.error();
    for (auto& record : *records)
        if (reads_as(prize::status(record), 1) && same_number(prize::id(record), tapped_id))
            return std::optional<Record> { std::move(record) };
    return std::optional<Record> {};
}

sp::Result<std::vector<DrawEntry>> read_draw(std::string_view reply)
{
    auto records = read_records(reply, "draw");
    if (!records)
        return records.error();
    std::vector<DrawEntry> entries;
    entries.reserve(records->size());
    for (auto& record : *records) {
        DrawOutcome outcome = prize::is_held(record) ? DrawOutcome::Won : DrawOutcome::NoPrize;
        entries.push_back(DrawEntry { outcome, std::move(record) });
    }
    return entries;
}

DeleteOutcome read_delete(std::string_view reply)
{
    auto number = read_number(reply);
    return number && *number != 0.0 ? DeleteOutcome::Done : DeleteOutcome::Failed;
}

ClaimReply read_claim(std::string_view reply)
{
    if (reply == overdue_reply)
        return ClaimReply { ClaimOutcome::Expired };
    auto records = read_records(reply, "claim");
    if (!records)
        return ClaimReply { ClaimOutcome::ServerFault, records.error().message };
    if (records->empty())
        return ClaimReply { ClaimOutcome::ServerFault, "claim: no data element" };
    return ClaimReply { ClaimOutcome::Accepted };
}

} // namespace starpick
