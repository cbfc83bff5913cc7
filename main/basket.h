#pragma once

#include "platform/display/clip.h"
#include "protocol/records.h"
#include "protocol/reply_reader.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace starpick {

// What one load of the basket collects, step by step: the content records of
// its content reply, then the held prizes of its prize reply, and the number of
// redeemed prizes. Every load has its own, so two loads that overlap never mix
// their records.
struct BasketLoad {
    std::vector<Record> infosArr;
    std::size_t redeemed { 0 };

    // The content records of a content list, after those collected so far.
    void addContent(std::vector<Record> records);
    // The held prizes of a prize list, after the content; the redeemed ones counted.
    void addPrizes(PrizeList list);
};

// The redeemed counter: "已兑换" + N + "个奖品".
std::string redeemed_text(std::size_t redeemed);

// The panel's twenty slots `btn0` to `btn19`, each a clip of two frames (1
// empty, 2 filled) with the record it shows in `arr`. A filled slot's `kind`
// clip shows frame 1 for a content item and frame 2 for a prize.
class BasketSlots {
public:
    static constexpr std::size_t count = 20;
    // The basket count at which the mascot says the basket is nearly full.
    static constexpr std::size_t nearly_full = 18;

    // Finds the slots among the panel's children.
    void attach(sp::Container& starsBtn);
    // Slot i shows record i, or is empty past the last record.
    void fill(std::vector<Record> const& records);

    sp::Clip* slot(std::size_t i) const { return m_slots[i]; }
    // The record of slot i; empty for an empty slot.
    Record const& arr(std::size_t i) const { return m_arr[i]; }
    // The slot's index, or count when `clip` is no slot.
    std::size_t index_of(sp::DisplayObject const* clip) const;

private:
    std::array<sp::Clip*, count> m_slots {};
    std::array<Record, count> m_arr {};
};

} // namespace starpick
