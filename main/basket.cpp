/*
 * Collects a load's records, content before prizes, and shows them on the panel's slots; attach
 * comes before fill, which changes the frames only of slots already found.
 */
#include "main/basket.h"

namespace starpick {

void BasketLoad::addContent(std::vector<Record> records)
{
    for (auto& record : records)
        infosArr.push_back(std::move(record));
}

void BasketLoad::addPrizes(PrizeList list)
{
    for (auto& record : list.held)
        infosArr.push_back(std::move(record));
    // Added rather than assigned, so counts of 2 and then 3 give 5.
    redeemed += list.redeemed;
}

std::string redeemed_text(std::size_t redeemed) { return "已兑换" + std::to_string(redeemed) + "个奖品"; }

void BasketSlots::attach(sp::Container& starsBtn)
{
    for (std::size_t i = 0; i < count; ++i)
        m_slots[i] = starsBtn.child_as<sp::Clip>("btn" + std::to_string(i));
}

void BasketSlots::fill(std::vector<Record> const& records)
{
    for (std::size_t i = 0; i < count; ++i) {
        sp::Clip* slot = m_slots[i];
        if (i < records.size()) {
            // Stored before the clip check, so arr(i) holds the record even where no clip was
            // found.
            m_arr[i] = records[i];
            if (!slot)
                continue;
            slot->goto_and_stop(2);
            if (auto* kind = slot->child_as<sp::Clip>("kind"))
                kind->goto_and_stop(kind_of(records[i]) == RecordKind::Prize ? 2 : 1);
        } else {
            // Drops an earlier fill's record: going from 5 records to 3 empties slots 3 and 4.
            m_arr[i].clear();
            if (slot)
                slot->goto_and_stop(1);
        }
    }
}

std::size_t BasketSlots::index_of(sp::DisplayObject const* clip) const
{
    for (std::size_t i = 0; i < count; ++i) {
        // Without the null test, a null `clip` would match a slot that was not found.
        if (m_slots[i] && m_slots[i] == clip)
            return i;
    }
    return count;
}

} // namespace starpick
