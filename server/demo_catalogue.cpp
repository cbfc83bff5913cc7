#include "server/demo_catalogue.h"

#include <array>

namespace starpick::server {

namespace {

constexpr UnixSeconds day = 24 * 60 * 60;

struct DemoContent {
    int group;
    char const* title;
    char const* source;
    char const* text;
    char const* picture;
};

struct DemoPrize {
    char const* short_name;
    char const* description;
    char const* picture;
    DeliveryKind delivery;
    std::int64_t stock;
    double probability;
    int days_valid;
};

// Twelve items over the five groups (two or three each), so that whichever
// group the first load asks for fills a basket.
constexpr std::array<DemoContent, 12> contents { {
    { 1, "晨光咖啡 新品上市", "晨光咖啡",
        "清晨的第一缕阳光，配上一杯刚刚烘焙好的晨光咖啡，是开启美好一天的最佳方式。本季新品“星夜拿铁”选用云南"
        "高山咖啡豆，"
        "加入淡淡的桂花蜜，入口顺滑，回味清甜。即日起到店出示本页面，第二杯半价。门店营业时间为每天早上七点至"
        "晚上十点，"
        "欢迎您和朋友一起来坐坐，我们为您留好了靠窗的位置。",
        "content-1.jpg" },
    { 1, "星空影院 周末特惠", "星空影院",
        "忙碌了一周，不如给自己放个假？星空影院全新升级巨幕厅与杜比音效，让每一部电影都身临其境。周末场次凭本"
        "页面购票立减十元，"
        "情侣套票更送爆米花一份。影院位于市中心广场三楼，停车方便，地铁出口步行两分钟即到。快约上家人朋友，一"
        "起来看一场好电影吧！",
        "content-2.jpg" },
    { 2, "绿野鲜果 每日直送", "绿野鲜果",
        "我们和山里的果农直接合作，每天清晨采摘，当天送到您的家门口。本周推荐：脆甜多汁的阳光玫瑰葡萄和香气浓"
        "郁的海南芒果。"
        "新用户首单满五十元减十五元，还有机会获得精美果篮一份。水果不新鲜？我们承诺无理由退换。让健康和美味，"
        "从每一口水果开始。",
        "content-3.jpg" },
    { 2, "悦跑运动 夜跑俱乐部", "悦跑运动",
        "一个人跑步太孤单？加入悦跑夜跑俱乐部，每周二、周四晚上七点半在滨江公园集合，专业教练带你热身、拉伸、"
        "科学配速。"
        "无论你是刚开始跑步的新手，还是准备参加马拉松的老将，这里都有适合你的小组。报名即送反光臂带一条，跑完"
        "还有免费的能量饮料哦！",
        "content-4.jpg" },
    { 2, "书香小馆 读书月", "书香小馆",
        "四月是读书月，书香小馆为您准备了上千本好书。全场图书八折，会员再享九折，每周六下午还有作家见面会和亲"
        "子绘本时间。"
        "在这里，您可以点一杯热茶，找一个安静的角落，慢慢读完一本喜欢的书。阅读让心灵更丰富，我们在书香小馆等"
        "您。",
        "content-5.jpg" },
    { 3, "云端旅行 春季出游", "云端旅行",
        "春暖花开，正是出游的好时节！云端旅行推出“江南水乡三日游”和“云南花海五日游”两条精品线路，全程无购物，"
        "专车接送，"
        "入住精选特色民宿。即日起预订，两人同行一人立减三百元。带上相机，和心爱的人一起去看看远方的风景吧。",
        "content-6.jpg" },
    { 3, "暖心烘焙 下午茶", "暖心烘焙",
        "刚出炉的面包香气，是生活里最简单的幸福。暖心烘焙每天下午三点准时推出新鲜蛋糕和手工曲奇，搭配一壶花果"
        "茶，只要三十八元。"
        "生日蛋糕提前一天预订，还可以免费写上祝福语。甜甜的味道，送给辛苦工作的自己，也送给身边重要的人。",
        "content-7.jpg" },
    { 3, "萌宠之家 健康体检", "萌宠之家",
        "您的毛孩子还好吗？萌宠之家宠物医院本月推出春季健康体检套餐，包含全身检查、血常规和驱虫服务，原价一百"
        "九十九元，现在只要九十九元。"
        "医院有经验丰富的兽医和温柔的护理团队，让宠物少一点紧张，多一份安心。预约热线全天开通，欢迎带着您的宝"
        "贝来玩。",
        "content-8.jpg" },
    { 4, "星光数码 以旧换新", "星光数码",
        "旧手机放在抽屉里落灰？带到星光数码来以旧换新吧！最高可抵两千元，新机还送钢化膜和手机壳。店内有专业工"
        "程师免费帮您迁移照片和通讯录，"
        "十分钟就能搞定。另有平板电脑、智能手表等多款产品参与活动，分期付款零利息，让科技生活触手可及。",
        "content-9.jpg" },
    { 4, "清风茶舍 品茶会", "清风茶舍",
        "一杯好茶，一段闲暇时光。清风茶舍本周六举办春茶品鉴会，西湖龙井、安吉白茶、武夷岩茶一次品尝，茶艺师现"
        "场讲解泡茶的小窍门。"
        "活动免费参加，名额有限，先到先得。茶舍环境清幽，适合朋友小聚，也适合一个人安静地发发呆。",
        "content-10.jpg" },
    { 5, "花语花店 把春天带回家", "花语花店",
        "每一束花都藏着一句想说的话。花语花店每天从花卉基地新鲜到货，玫瑰、郁金香、向日葵应有尽有。本月订花满"
        "一百元送精美花瓶，"
        "同城三小时送达。不知道送什么？告诉我们您的心意，花艺师会为您搭配最合适的一束，把春天和祝福一起送到"
        "。",
        "content-11.jpg" },
    { 5, "乐享健身 免费体验", "乐享健身",
        "想要更好的身材和更棒的精神？乐享健身中心邀请您免费体验七天，器械区、瑜伽室、动感单车和游泳池全部开放"
        "。"
        "体验期间还可以预约一次私教课，为您量身定制训练计划。坚持运动，遇见更好的自己，我们一起加油！",
        "content-12.jpg" },
} };

// A total win chance of 28 % per draw, so a demo sees both outcomes.
constexpr std::array<DemoPrize, 6> prizes { {
    { "咖啡饮品券", "恭喜您摘到一颗幸运星！获得晨光咖啡饮品券一张，可在全市任意门店兑换一杯中杯饮品。", "prize-1.jpg",
        DeliveryKind::Short, 200, 0.08, 365 },
    { "电影票", "恭喜您！获得星空影院电影票一张，兑换码将发送到您的邮箱，请注意查收。", "prize-2.jpg",
        DeliveryKind::Short, 100, 0.06, 180 },
    { "话费十元", "恭喜您！获得话费充值券十元，我们会尽快充值到您填写的手机号码。", "prize-3.jpg", DeliveryKind::Short,
        300, 0.07, 730 },
    { "星星抱枕", "恭喜您摘到大奖星！获得可爱星星抱枕一个，我们将按您填写的地址包邮寄出。", "prize-4.jpg",
        DeliveryKind::Full, 50, 0.03, 365 },
    { "精品果篮", "恭喜您！获得绿野鲜果精品果篮一份，请填写收货地址，我们会在三个工作日内送达。", "prize-5.jpg",
        DeliveryKind::Full, 30, 0.03, 180 },
    { "蓝牙音箱", "恭喜您摘到最亮的星！获得蓝牙音箱一台，请填写收货地址，奖品将通过快递寄出。", "prize-6.jpg",
        DeliveryKind::Full, 10, 0.01, 730 },
} };

} // namespace

sp::Result<SeedOutcome> seed_demo(Storage& storage, UnixSeconds now)
{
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
        if (!added.ok())
            return sp::Error { "seed: " + added.error().message };
    }
    for (auto const& prize : prizes) {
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
            return sp::Error { "seed: " + added.error().message };
    }
    return SeedOutcome::Seeded;
}

} // namespace starpick::server
