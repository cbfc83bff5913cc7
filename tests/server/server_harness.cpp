#include "tests/server/server_harness.h"

#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>

namespace starpick::server::testing {

std::vector<Record> records_of(std::string const& body)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(body.data(), body.size())) {
        ADD_FAILURE() << "reply is not XML: " << body;
        return {};
    }
    std::vector<Record> out;
    for (pugi::xml_node data : doc.document_element().children("data")) {
        Record record;
        for (pugi::xml_node field : data.children())
            record.emplace_back(field.child_value());
        out.push_back(std::move(record));
    }
    return out;
}

std::string encode(std::string_view value)
{
    constexpr std::string_view unreserved = "-_.!~*'()";
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || unreserved.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "starpick-server-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void ServerTest::SetUp()
{
    auto storage = SqliteStorage::open((m_dir.path() / "test.db").string());
    ASSERT_TRUE(storage.ok()) << storage.error();
    m_storage = std::move(storage.value());
    start(ServerOptions {});
}

void ServerTest::TearDown()
{
    m_client.reset();
    m_server.reset();
    m_storage.reset();
}

void ServerTest::restart(ServerOptions options)
{
    m_client.reset();
    m_server.reset();
    start(std::move(options));
}

void ServerTest::start(ServerOptions options)
{
    options.bind_address = "127.0.0.1";
    options.port = 0;
    options.request_log = RequestLog::On;
    options.worker_threads = 16;
    auto server = ContentServer::bind(*m_storage, m_clock, m_random, std::move(options));
    ASSERT_TRUE(server.ok()) << server.error();
    m_server = std::move(server.value());
    m_server->on_log = [this](std::string_view line) {
        std::lock_guard lock(m_log_mutex);
        m_log.emplace_back(line);
        m_log_changed.notify_all();
    };
    m_server->run_in_background();
    m_host = "127.0.0.1:" + std::to_string(m_server->port());
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->port());
    m_client->set_url_encode(false);
    m_client->set_keep_alive(true);
}

httplib::Result ServerTest::get(std::string const& target) { return m_client->Get(target); }

std::string ServerTest::body_of(std::string const& target)
{
    auto res = get(target);
    if (!res) {
        ADD_FAILURE() << target << ": no reply";
        return {};
    }
    EXPECT_EQ(res->status, 200) << target << ": " << res->body;
    return res->body;
}

std::vector<Record> ServerTest::records(std::string const& target)
{
    auto res = get(target);
    if (!res) {
        ADD_FAILURE() << target << ": no reply";
        return {};
    }
    EXPECT_EQ(res->status, 200) << target << ": " << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), k_xml_type) << target;
    return records_of(res->body);
}

RecordId ServerTest::add_content(NewContent const& item)
{
    auto id = m_storage->add_content(item);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? id.value() : 0;
}

RecordId ServerTest::add_prize(NewPrize const& prize)
{
    auto id = m_storage->add_prize(prize);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? id.value() : 0;
}

std::vector<std::string> ServerTest::wait_for_log(std::string const& needle)
{
    std::unique_lock lock(m_log_mutex);
    m_log_changed.wait_for(lock, std::chrono::seconds(5), [&] {
        for (auto const& line : m_log) {
            if (line.find(needle) != std::string::npos)
                return true;
        }
        return false;
    });
    return m_log;
}

} // namespace starpick::server::testing
