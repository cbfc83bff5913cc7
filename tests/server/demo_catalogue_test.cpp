// The demo catalogue shows every picture with its own text: what each picture
// shows is written in assets/ART.md, and each subject there has the words a
// title (content) or description (prize) about it must hold.
#include "server/demo_catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace starpick::server {
namespace {

// The subjects ART.md gives on the line of `file` ("... : 1 coffee cup, 2 bubble
// tea, ..."), by picture number.
std::map<int, std::string> subjects_of(std::string const& file)
{
    std::ifstream art(STARPICK_ART_FILE);
    std::string line;
    while (std::getline(art, line)) {
        if (line.rfind("| `" + file + "`", 0) != 0)
            continue;
        std::string cell = line.substr(line.find('|', 1) + 1);
        cell = cell.substr(0, cell.find('|'));
        cell = cell.substr(cell.find(':') + 1);
        std::map<int, std::string> out;
        std::stringstream items(cell);
        std::string item;
        while (std::getline(items, item, ',')) {
            std::size_t at = item.find_first_not_of(' ');
            std::size_t number_end = item.find(' ', at);
            std::string subject = item.substr(number_end + 1);
            while (!subject.empty() && subject.back() == ' ')
                subject.pop_back();
            out[std::stoi(item.substr(at, number_end - at))] = subject;
        }
        return out;
    }
    return {};
}

// The picture's number in "content-7.jpg".
int number_of(std::string const& picture) { return std::stoi(picture.substr(picture.find('-') + 1)); }

struct Pairing {
    char const* what;
    std::map<int, std::string> subjects;
    std::map<std::string, std::string> words; // subject -> the word its text holds
    std::vector<std::pair<std::string, std::string>> items; // (picture, text)
};

void expect_paired(Pairing const& p)
{
    SCOPED_TRACE(p.what);
    ASSERT_EQ(p.subjects.size(), p.items.size()) << "ART.md names one subject per picture";
    std::set<std::string> pictures;
    for (auto const& [picture, text] : p.items) {
        EXPECT_TRUE(pictures.insert(picture).second) << picture << " is shown twice";
        auto subject = p.subjects.find(number_of(picture));
        ASSERT_NE(subject, p.subjects.end()) << picture << " is not in ART.md";
        auto word = p.words.find(subject->second);
        ASSERT_NE(word, p.words.end()) << "no word for the subject " << subject->second;
        EXPECT_NE(text.find(word->second), std::string::npos)
            << picture << " (" << subject->second << ") under " << text;
        // No other picture's subject is named: the text is about this picture alone.
        for (auto const& [other, other_word] : p.words) {
            if (other != subject->second) {
                EXPECT_EQ(text.find(other_word), std::string::npos) << text << " also names " << other;
            }
        }
    }
}

TEST(DemoCatalogue, EveryPictureIsShownWithItsOwnText)
{
    Pairing contents { "contents", subjects_of("server/content-1.jpg"),
        {
            { "coffee cup", "咖啡" },
            { "bubble tea", "奶茶" },
            { "bun and croissant", "烘焙" },
            { "movie ticket and film", "影院" },
            { "running shoe", "跑" },
            { "phone-plan card", "套餐" },
            { "fruit basket", "果" },
            { "open book", "书" },
            { "popcorn", "爆米花" },
            { "bicycle", "骑行" },
            { "suitcase", "旅行" },
            { "concert stage with a star", "音乐节" },
        },
        {} };
    for (auto const& c : demo_contents())
        contents.items.emplace_back(c.picture, c.title);
    expect_paired(contents);

    Pairing prizes { "prizes", subjects_of("server/prize-1.jpg"),
        {
            { "headphones", "耳机" },
            { "the mascot as a stitched plush", "抱枕" },
            { "gift card", "券" },
            { "water bottle", "保温杯" },
            { "pair of movie tickets", "电影票两张" },
            { "backpack", "背包" },
        },
        {} };
    for (auto const& p : demo_prizes())
        prizes.items.emplace_back(p.picture, p.description);
    expect_paired(prizes);
}

} // namespace
} // namespace starpick::server
