/*
 * Holds the demo catalogue as two constant tables, content items and prizes, and copies them into
 * a storage on request. seed_demo() first asks the storage whether its catalogue is empty and
 * stops there if it is not. Otherwise it adds the content items, then the prizes, in table order,
 * and turns each prize's days of validity into an instant counted from `now`. The two span
 * functions show the same tables without touching a storage.
 */
#include "server/demo_catalogue.h"

#include <array>

namespace starpick::server {

namespace {

// Turns `days_valid` into seconds for the expiry: 180 days are 180 * 86,400 = 15,552,000 seconds.
constexpr UnixSeconds day = 24 * 60 * 60;

// Twelve items over the five groups (two or three each), so that whichever
// group the first load asks for fills a basket.
constexpr std::array<DemoContent, 12> contents { {
    { 1, "晨光咖啡 新品上市", "晨光咖啡",
        "清晨的第一缕阳光，配上一杯刚刚烘焙好的晨光咖啡，是开启美好一天的最佳方式。本季新品“星夜拿铁”选用云南"
        "高山咖啡豆，"
        "加入淡淡的桂花蜜，入口顺滑，回味清甜。即日起到店出示本页面，第二杯半价。门店营业时间为每天早上七点至"
        "晚上十点，"
        "欢迎您和朋友一起来坐坐，我们为您留好了靠窗的位置。",
        "content-1.jpg" }, // coffee cup
    { 1, "星空影院 周末特惠", "星空影院",
        "忙碌了一周，不如给自己放个假？星空影院全新升级巨幕厅与杜比音效，让每一部电影都身临其境。周末场次凭本"
        "页面购票立减十元，"
        "情侣套票更送爆米花一份。影院位于市中心广场三楼，停车方便，地铁出口步行两分钟即到。快约上家人朋友，一"
        "起来看一场好电影吧！",
        "content-4.jpg" }, // movie ticket and film
    { 2, "绿野鲜果 每日直送", "绿野鲜果",
        "我们和山里的果农直接合作，每天清晨采摘，当天送到您的家门口。本周推荐：脆甜多汁的阳光玫瑰葡萄和香气浓"
        "郁的海南芒果。"
        "新用户首单满五十元减十五元，还有机会获得精美果篮一份。水果不新鲜？我们承诺无理由退换。让健康和美味，"
        "从每一口水果开始。",
        "content-7.jpg" }, // fruit basket
    { 2, "悦跑运动 夜跑俱乐部", "悦跑运动",
        "一个人跑步太孤单？加入悦跑夜跑俱乐部，每周二、周四晚上七点半在滨江公园集合，专业教练带你热身、拉伸、"
        "科学配速。"
        "无论你是刚开始跑步的新手，还是准备参加马拉松的老将，这里都有适合你的小组。报名即送反光臂带一条，跑完"
        "还有免费的能量饮料哦！",
        "content-5.jpg" }, // running shoe
    { 2, "书香小馆 读书月", "书香小馆",
        "四月是读书月，书香小馆为您准备了上千本好书。全场图书八折，会员再享九折，每周六下午还有作家见面会和亲"
        "子绘本时间。"
        "在这里，您可以点一杯热茶，找一个安静的角落，慢慢读完一本喜欢的书。阅读让心灵更丰富，我们在书香小馆等"
        "您。",
        "content-8.jpg" }, // open book
    { 3, "云端旅行 春季出游", "云端旅行",
        "春暖花开，正是出游的好时节！云端旅行推出“江南水乡三日游”和“云南花海五日游”两条精品线路，全程无购物，"
        "专车接送，"
        "入住精选特色民宿。即日起预订，两人同行一人立减三百元。带上行李箱和相机，和心爱的人一起去看看远方的风景吧。",
        "content-11.jpg" }, // suitcase
    { 3, "暖心烘焙 下午茶", "暖心烘焙",
        "刚出炉的面包香气，是生活里最简单的幸福。暖心烘焙每天下午三点准时推出新鲜蛋糕和手工曲奇，搭配一壶花果"
        "茶，只要三十八元。"
        "生日蛋糕提前一天预订，还可以免费写上祝福语。甜甜的味道，送给辛苦工作的自己，也送给身边重要的人。",
        "content-3.jpg" }, // bun and croissant
    { 3, "星河音乐节 夏夜开唱", "星河音乐节",
        "夏天的夜晚，怎么能少了一场音乐节？星河音乐节本月在滨江草坪连唱两晚，十多支乐队轮番登台，舞台上方还"
        "有会发光的巨型星星。"
        "早鸟票八折发售，学生凭证再减二十元，现场设有美食市集和拍照打卡区。带上好朋友，在星空下一起跟着音乐"
        "大声唱吧！",
        "content-12.jpg" }, // concert stage with a star
    { 4, "星光通信 流量套餐", "星光通信",
        "流量总是不够用？星光通信推出全新畅享流量套餐，每月三十九元就有三十G全国流量和三百分钟通话，"
        "办理即送一个月会员。"
        "老用户升级套餐不换号、不换卡，营业厅和手机上都能办理，十分钟就能搞定。刷视频、打游戏、视频通话，"
        "从此不再担心流量。",
        "content-6.jpg" }, // phone-plan card
    { 4, "清风茶饮 新品奶茶", "清风茶饮",
        "一杯好奶茶，一段闲暇时光。清风茶饮本周推出新品“星空珍珠奶茶”，选用鲜牛奶和手煮黑糖珍珠，甜度冰度"
        "都可以自己选。"
        "开业期间买一送一，会员还能免费加一份布丁。店里环境清爽，适合朋友小聚，也适合一个人安静地发发呆。",
        "content-2.jpg" }, // bubble tea
    { 5, "甜心零食铺 爆米花节", "甜心零食铺",
        "看电影、追剧、开派对，怎么能少了一桶香喷喷的爆米花？甜心零食铺本月举办爆米花节，焦糖、奶油、巧克力"
        "三种口味现做现卖，"
        "大桶只要十五元，第二桶半价。还有上百种进口零食等您来挑，满五十元送精美零食袋一个，把快乐带回家。",
        "content-9.jpg" }, // popcorn
    { 5, "乐享骑行 周末骑行团", "乐享骑行",
        "想要更好的身材和更棒的精神？乐享骑行团每周六早上在城市绿道集合，沿着湖边骑行二十公里，"
        "沿途有领骑和补给车。"
        "没有自行车也不要紧，报名即可免费租用一辆，还送骑行头盔体验。坚持运动，遇见更好的自己，我们一起加油！",
        "content-10.jpg" }, // bicycle
} };

// A total win chance of 28 % per draw, so a demo sees both outcomes.
constexpr std::array<DemoPrize, 6> prizes { {
    { "咖啡饮品券", "恭喜您摘到一颗幸运星！获得晨光咖啡饮品券一张，可在全市任意门店兑换一杯中杯饮品。",
        "prize-3.jpg", // gift card
        DeliveryKind::Short, 200, 0.08, 365 },
    { "电影票", "恭喜您！获得星空影院电影票两张，兑换码将发送到您的邮箱，请注意查收。",
        "prize-5.jpg", // pair of movie tickets
        DeliveryKind::Short, 100, 0.06, 180 },
    { "星星保温杯", "恭喜您！获得星星保温杯一个，凭您填写的手机号码即可到晨光咖啡任意门店领取。",
        "prize-4.jpg", // water bottle
        DeliveryKind::Short, 300, 0.07, 730 },
    { "星星抱枕", "恭喜您摘到大奖星！获得可爱星星抱枕一个，我们将按您填写的地址包邮寄出。",
        "prize-2.jpg", // the mascot as a plush
        DeliveryKind::Full, 50, 0.03, 365 },
    { "星空背包", "恭喜您！获得星空双肩背包一个，请填写收货地址，我们会在三个工作日内送达。", "prize-6.jpg", // backpack
        DeliveryKind::Full, 30, 0.03, 180 },
    { "蓝牙耳机", "恭喜您摘到最亮的星！获得蓝牙耳机一副，请填写收货地址，奖品将通过快递寄出。",
        "prize-1.jpg", // headphones
        DeliveryKind::Full, 10, 0.01, 730 },
} };

} // namespace

// The span points into the constant table, which lives as long as the program, so a caller may
// keep it and the text pointers in it without copying.
std::span<DemoContent const> demo_contents() { return contents; }
std::span<DemoPrize const> demo_prizes() { return prizes; }

// `now` is used for the prize expiries alone. Seeded is answered only after every add has
// succeeded.
sp::Result<SeedOutcome> seed_demo(CatalogueStorage& storage, UnixSeconds now)
{
    // Asked once, before the first add, because the items added below would themselves make the
    // catalogue look filled. A storage error here goes to the caller unchanged.
    auto empty = storage.catalogue_empty();
    if (!empty.ok())
        return empty.error();
    if (!empty.value())
        return SeedOutcome::AlreadyFilled;

    for (auto const& item : contents) {
        auto added = storage.add_content(NewContent { .group = item.group,
            .title = item.title,
            .source = item.source,
            .text = item.text,
            .kind = 1,
            .picture = item.picture });
        // The first add that fails ends the seeding: no later item or prize is tried. The error
        // returned keeps the storage's message under the label of the seed.
        if (!added.ok())
            return sp::failure("seed", added.error().message);
    }
    // Draws give out odds windows in id order. If ids rise as prizes are added, the table order
    // sets the windows: the first prize wins rolls from 0 to below 0.08, the second from 0.08 to
    // below 0.14, and a roll of 0.28 or more wins nothing.
    for (auto const& prize : prizes) {
        // Each expiry counts from the moment of seeding: with `now` at 1,000,000, a prize valid
        // for 180 days expires at 16,552,000.
        auto added = storage.add_prize(NewPrize {
            .description = prize.description,
            .short_name = prize.short_name,
            .picture = prize.picture,
            .delivery = prize.delivery,
            .stock = prize.stock,
            .probability = prize.probability,
            .expires_at = now + prize.days_valid * day,
        });
        if (!added.ok())
            return sp::failure("seed", added.error().message);
    }
    return SeedOutcome::Seeded;
}

} // namespace starpick::server
