#include "tools/demo_text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tavrin::tools {

std::uint64_t DemoRandom::below(std::uint64_t n)
{
    // Values at or above the largest multiple of n are drawn again, so that
    // every remainder is equally likely.
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t limit = max - max % n;
    std::uint64_t value;
    do
        value = engine_();
    while (value >= limit);
    return value % n;
}

namespace {

using Words = std::span<const std::string_view>;

// ---------------------------------------------------------------- collections

constexpr std::array<DemoCollection, 22> kCollections{{
    {"A1", "马克思主义、列宁主义、毛泽东思想、邓小平理论", 2},
    {"B1", "哲学、宗教", 5},
    {"C1", "社会科学总论", 3},
    {"D1", "政治、法律", 6},
    {"E1", "军事", 2},
    {"F1", "经济", 9},
    {"G1", "文化、科学、教育、体育", 10},
    {"H1", "语言、文字", 6},
    {"I2", "文学", 18},
    {"TP", "工业技术", 0},
    {"J2", "艺术", 7},
    {"K2", "历史、地理", 9},
    {"N0", "自然科学总论", 2},
    {"O1", "数理科学和化学", 7},
    {"P1", "天文学、地球科学", 3},
    {"Q1", "生物科学", 4},
    {"R1", "医药、卫生", 6},
    {"S1", "农业科学", 3},
    {"U2", "交通运输", 3},
    {"V2", "航空、航天", 2},
    {"X1", "环境科学、安全科学", 2},
    {"Z2", "综合性图书", 1},
}};

// ---------------------------------------------------------------- title endings

// The four sub-classes every subject of a general collection has, after the
// common subdivisions of the classification: textbooks, studies, popular
// reading and reference works, each with the endings of its titles.
constexpr std::string_view kTextbookForms[] = {"教程", "概论", "基础", "导论", "原理", "讲义", "教学参考书", "导读"};
constexpr std::string_view kStudyForms[] = {"研究", "论稿", "新论", "专题研究", "理论与实践", "探索", "论集"};
constexpr std::string_view kPopularForms[] = {"入门", "趣谈", "图说", "故事", "十讲", "少年读本", "漫谈", "知识读本"};
constexpr std::string_view kReferenceForms[] = {"手册", "辞典", "百问百答", "资料汇编", "大全", "知识问答"};
constexpr std::string_view kTechnicalForms[] = {"教程",     "从入门到精通", "实战",     "原理与应用", "项目实践",
                                                "基础",     "实用技术",     "案例教程", "开发指南",   "设计与实现"};

struct Facet {
    char digit;
    std::string_view suffix;
    int weight;
    Words forms;
};

constexpr std::array<Facet, 4> kFacets{{
    {'1', "教材", 4, kTextbookForms},
    {'2', "研究", 2, kStudyForms},
    {'3', "普及读物", 3, kPopularForms},
    {'4', "工具书", 1, kReferenceForms},
}};

// ---------------------------------------------------------------- subjects

// A subject of a general collection: a level-2 class with the four facets
// above as its level-3 classes.
struct Subject {
    std::string_view name;
    int weight;
    std::string_view keywords; // separated by '|'
};

constexpr Subject kClassicSubjects[] = {
    {"马克思恩格斯著作", 3, "资本论|共产党宣言|唯物史观|剩余价值学说|政治经济学批判"},
    {"列宁著作", 2, "帝国主义论|国家与革命|列宁选集|社会主义建设"},
    {"毛泽东著作", 3, "实践论|矛盾论|论持久战|毛泽东思想概论"},
    {"邓小平理论", 2, "改革开放|中国特色社会主义|社会主义初级阶段|邓小平文选"},
    {"马克思主义学习与研究", 2, "马克思主义基本原理|马克思主义中国化|经典著作导读"},
};
constexpr Subject kPhilosophySubjects[] = {
    {"中国哲学", 4, "先秦诸子|儒家思想|道家思想|宋明理学|老子|庄子|论语"},
    {"西方哲学", 3, "古希腊哲学|康德哲学|存在主义|分析哲学|现象学"},
    {"逻辑学", 2, "形式逻辑|逻辑思维|批判性思维|数理逻辑"},
    {"伦理学", 2, "道德哲学|人生哲学|职业道德|家庭伦理"},
    {"心理学", 5, "发展心理学|教育心理学|社会心理学|青少年心理|情绪管理"},
    {"宗教", 1, "宗教学|佛教文化|道教文化|宗教史"},
};
constexpr Subject kSocialSubjects[] = {
    {"社会学", 4, "社会学概论|城市社会学|社会调查|社会结构"},
    {"人口学", 1, "人口问题|人口统计|人口迁移"},
    {"管理学", 4, "组织管理|领导科学|项目管理|公共管理"},
    {"统计学", 2, "社会统计|统计方法|抽样调查"},
    {"民族学", 1, "民俗学|文化人类学|民族志"},
};
constexpr Subject kPoliticsSubjects[] = {
    {"政治理论", 2, "政治学原理|国家理论|政党制度"},
    {"中国政治", 3, "基层治理|人民代表大会制度|党史党建"},
    {"国际关系", 2, "外交学|国际政治|地缘政治|全球治理"},
    {"法学理论", 2, "法理学|法律思想史|法治"},
    {"中国法律", 4, "宪法|民法典|刑法|未成年人保护法|行政法"},
};
constexpr Subject kMilitarySubjects[] = {
    {"军事理论", 2, "战略学|孙子兵法|军事思想"},
    {"世界军事", 2, "第二次世界大战|现代战争|世界军事史"},
    {"中国军事", 3, "国防教育|人民军队|抗日战争"},
    {"军事技术", 2, "武器装备|兵器知识|军事地形学"},
    {"军事地理", 1, "战场环境|军事测绘"},
};
constexpr Subject kEconomySubjects[] = {
    {"经济学理论", 3, "微观经济学|宏观经济学|政治经济学|经济思想史"},
    {"中国经济", 2, "区域经济|乡村振兴|经济改革|数字经济"},
    {"企业管理", 5, "市场营销|人力资源管理|财务管理|创业|企业文化"},
    {"财政金融", 4, "货币银行学|投资学|证券市场|保险|财政学"},
    {"贸易经济", 3, "国际贸易|电子商务|物流管理|商业经济"},
    {"会计审计", 2, "会计学|审计|成本会计"},
};
constexpr Subject kEducationSubjects[] = {
    {"文化事业", 2, "图书馆学|档案学|博物馆|新闻传播|出版"},
    {"教育理论", 3, "教育学|课程论|教学论|教育评价"},
    {"中小学教育", 6, "班主任工作|语文教学|数学教学|家庭教育|课堂管理"},
    {"高等教育", 2, "大学教育|职业教育|学科建设"},
    {"体育", 3, "田径|足球|篮球|游泳|体育锻炼|武术"},
};
constexpr Subject kLanguageSubjects[] = {
    {"汉语", 4, "现代汉语|古代汉语|汉字|汉语语法|修辞"},
    {"英语", 5, "英语语法|英语阅读|英语写作|英语词汇|英语听力"},
    {"日语", 1, "日语入门|日语语法|日语会话"},
    {"语言学", 2, "语言学概论|语音学|应用语言学|翻译"},
    {"写作", 3, "作文|公文写作|演讲与口才"},
};
constexpr Subject kLiteratureSubjects[] = {
    {"文学理论", 2, "文学概论|文艺美学|文学批评"},
    {"中国诗歌", 3, "唐诗|宋词|诗经|现代诗|楚辞"},
    {"中国小说", 5, "红楼梦|长篇小说|武侠小说|短篇小说|乡土小说"},
    {"散文与随笔", 3, "散文|随笔|杂文|游记"},
    {"外国文学", 4, "莎士比亚|俄罗斯文学|法国小说|世界名著"},
    {"儿童文学", 4, "童话|寓言|儿童诗|科幻故事"},
};
constexpr Subject kArtSubjects[] = {
    {"绘画", 4, "中国画|油画|素描|水彩|速写"},
    {"书法篆刻", 3, "书法|楷书|行书|篆刻"},
    {"音乐", 3, "乐理|钢琴|声乐|民族音乐|合唱"},
    {"舞蹈与戏剧", 1, "舞蹈|京剧|戏曲|话剧"},
    {"电影电视", 2, "电影艺术|纪录片|摄影|影视制作"},
    {"工艺美术", 2, "剪纸|陶艺|设计基础|平面设计"},
};
constexpr Subject kHistorySubjects[] = {
    {"史学理论", 1, "史学方法|历史文献学|史学史"},
    {"中国历史", 5, "中国通史|先秦史|秦汉史|唐史|宋史|明清史|中国近代史"},
    {"世界历史", 3, "世界通史|欧洲史|古罗马|美国史|日本史"},
    {"传记", 3, "人物传记|科学家传记|名人传"},
    {"文物考古", 2, "考古学|青铜器|文物鉴赏|古建筑"},
    {"地理", 3, "中国地理|世界地理|旅游地理|地图"},
};
constexpr Subject kScienceSubjects[] = {
    {"科学方法论", 1, "科学哲学|科学思维|系统科学"},
    {"科学史", 2, "科学技术史|发明与发现|诺贝尔奖"},
    {"科普读物", 5, "十万个为什么|科学探索|科学实验|身边的科学"},
    {"科学研究", 1, "科研方法|科技论文写作|科学计量"},
};
constexpr Subject kMathSubjects[] = {
    {"数学", 6, "高等数学|线性代数|概率论|数论|几何|数学分析|奥林匹克数学"},
    {"力学", 2, "理论力学|材料力学|流体力学"},
    {"物理学", 4, "大学物理|电磁学|光学|量子力学|热力学|相对论"},
    {"化学", 4, "无机化学|有机化学|分析化学|物理化学|化学实验"},
    {"晶体学", 1, "晶体结构|X射线衍射"},
};
constexpr Subject kEarthSubjects[] = {
    {"天文学", 3, "天体物理|星空观测|宇宙学|太阳系"},
    {"测绘学", 1, "测量学|地理信息系统|遥感测绘"},
    {"地球物理学", 1, "地震|地磁|地球内部"},
    {"气象学", 2, "天气预报|气候变化|大气科学"},
    {"地质学", 2, "岩石学|矿物学|古生物|地质灾害"},
    {"海洋学", 1, "海洋科学|海洋资源|海洋生物"},
};
constexpr Subject kBiologySubjects[] = {
    {"普通生物学", 3, "生命科学|生物学实验|进化论"},
    {"细胞与分子生物学", 2, "细胞生物学|遗传学|基因|分子生物学"},
    {"微生物学", 1, "细菌|病毒学|微生物实验"},
    {"植物学", 2, "植物分类|植物生理|野生植物"},
    {"动物学", 3, "昆虫|鸟类|哺乳动物|动物行为"},
    {"生态学", 2, "生态系统|生物多样性|保护生物学"},
};
constexpr Subject kMedicineSubjects[] = {
    {"预防医学与卫生学", 4, "营养学|公共卫生|青少年卫生|健康教育"},
    {"中国医学", 3, "中医基础理论|中药学|针灸|黄帝内经|方剂学"},
    {"基础医学", 2, "人体解剖学|生理学|病理学|免疫学"},
    {"临床医学", 3, "诊断学|内科学|外科学|急救|护理学"},
    {"药学", 1, "药理学|药物化学|临床用药"},
};
constexpr Subject kAgricultureSubjects[] = {
    {"农业基础科学", 1, "土壤学|农业气象|肥料"},
    {"农作物", 2, "水稻|小麦|玉米|作物栽培"},
    {"园艺", 3, "蔬菜栽培|果树|花卉|盆景"},
    {"林业", 2, "森林培育|林木病虫害|园林绿化"},
    {"畜牧兽医", 2, "养猪|家禽饲养|兽医学|饲料"},
    {"水产渔业", 1, "淡水养殖|鱼类|水产品加工"},
};
constexpr Subject kTransportSubjects[] = {
    {"综合运输", 1, "交通规划|运输经济|智能交通"},
    {"铁路运输", 2, "高速铁路|铁道工程|机车车辆"},
    {"公路运输", 4, "道路工程|桥梁|汽车构造|汽车维修|新能源汽车"},
    {"水路运输", 1, "船舶|航海|港口工程"},
    {"航空运输", 1, "民航|机场|空中交通管理"},
};
constexpr Subject kAerospaceSubjects[] = {
    {"航空", 3, "飞机设计|航空发动机|空气动力学|飞行原理"},
    {"航天", 3, "运载火箭|人造卫星|载人航天|空间站"},
    {"航空航天技术", 1, "导航|航天器控制|航空材料"},
    {"航空航天史", 2, "中国航天|航天英雄|探月工程"},
};
constexpr Subject kEnvironmentSubjects[] = {
    {"环境科学基础", 1, "环境学概论|环境化学|环境生态学"},
    {"环境保护", 3, "环境保护|污染治理|垃圾分类|低碳生活|水污染"},
    {"环境监测", 1, "环境监测|环境评价"},
    {"灾害与防治", 2, "自然灾害|防灾减灾|应急管理"},
    {"安全科学", 3, "安全工程|安全教育|校园安全|消防"},
};
constexpr Subject kGeneralSubjects[] = {
    {"丛书", 3, "文库|丛书|名家文丛"},
    {"百科全书与类书", 3, "百科全书|少儿百科|中国大百科"},
    {"辞典", 2, "辞海|词典|成语词典"},
    {"年鉴", 1, "统计年鉴|年鉴"},
    {"论文集与全集", 1, "文集|论文集|全集"},
};

// In 编号 order; the largest collection (编号 10) has its own hierarchy.
constexpr std::array<std::span<const Subject>, 22> kSubjects{{
    kClassicSubjects, kPhilosophySubjects, kSocialSubjects, kPoliticsSubjects, kMilitarySubjects,
    kEconomySubjects, kEducationSubjects, kLanguageSubjects, kLiteratureSubjects, {},
    kArtSubjects, kHistorySubjects, kScienceSubjects, kMathSubjects, kEarthSubjects,
    kBiologySubjects, kMedicineSubjects, kAgricultureSubjects, kTransportSubjects, kAerospaceSubjects,
    kEnvironmentSubjects, kGeneralSubjects,
}};

// The largest collection: automation and computing, four levels deep in
// places. Weights are per mille of the collection: TP3 holds a fifth of it,
// TP312 alone 2.5 %.
struct TechnicalClass {
    std::string_view classNo;
    std::string_view name;
    int weight; // 0: has sub-categories
    std::string_view keywords;
};

constexpr TechnicalClass kTechnicalClasses[] = {
    {"TP1", "自动化基础理论", 0, ""},
    {"TP11", "自动化系统理论", 60, "控制论|系统工程|系统辨识|大系统理论"},
    {"TP13", "自动控制理论", 90, "自动控制原理|现代控制理论|最优控制|鲁棒控制|模糊控制"},
    {"TP18", "人工智能理论", 150, "人工智能|机器学习|神经网络|深度学习|知识图谱|强化学习"},
    {"TP2", "自动化技术及设备", 0, ""},
    {"TP21", "自动化元件、部件", 80, "传感器|执行器|检测技术|变送器"},
    {"TP23", "自动化装置与设备", 100, "可编程控制器|PLC|单片机|变频器|工控机"},
    {"TP24", "机器人技术", 90, "工业机器人|智能机器人|机器人|服务机器人|机器人编程"},
    {"TP27", "自动化系统", 70, "工业控制系统|过程控制|组态软件|现场总线|智能制造"},
    {"TP3", "计算技术、计算机技术", 0, ""},
    {"TP30", "计算机基础理论", 10, "计算机组成原理|计算机导论|计算机基础|信息技术"},
    {"TP31", "计算机软件", 0, ""},
    {"TP311", "程序设计、软件工程", 40, "数据结构|算法设计|软件工程|数据库|软件测试|设计模式"},
    {"TP312", "程序语言、算法语言", 25, "C语言|C++|Java|Python|JavaScript|Go语言"},
    {"TP316", "操作系统", 15, "Linux|操作系统|Windows|Android|嵌入式操作系统"},
    {"TP317", "应用软件", 25, "Office|Excel|Photoshop|AutoCAD|WPS|办公软件"},
    {"TP33", "电子数字计算机", 10, "计算机体系结构|存储系统|嵌入式系统|并行计算"},
    {"TP36", "微型计算机", 15, "微机原理|电脑组装与维护|笔记本电脑|接口技术"},
    {"TP39", "计算机的应用", 0, ""},
    {"TP391", "信息处理", 30, "图像处理|自然语言处理|计算机视觉|多媒体技术|数字图像"},
    {"TP393", "计算机网络", 30, "计算机网络|网络安全|物联网|云计算|大数据|网站建设"},
    {"TP6", "射频技术、微波技术", 70, "射频电路|微波技术|天线|雷达"},
    {"TP7", "遥感技术", 90, "遥感原理|遥感图像|卫星遥感|无人机遥感"},
};

std::vector<std::string_view> splitWords(std::string_view text)
{
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const auto bar = text.find('|');
        words.push_back(text.substr(0, bar));
        if (bar == std::string_view::npos)
            break;
        text.remove_prefix(bar + 1);
    }
    return words;
}

// ---------------------------------------------------------------- titles and names

constexpr std::string_view kTitlePrefixes[] = {"新编", "现代", "实用", "简明", "图解", "中国", "青少年", "大学", "趣味", "当代"};

constexpr std::string_view kSurnames[] = {
    "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱", "胡", "郭", "何",
    "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯", "邓", "曹", "彭", "曾", "肖", "田",
    "董", "袁", "潘", "于", "蒋", "蔡", "余", "杜", "叶", "程", "苏", "魏", "吕", "丁", "任", "沈", "姚",
    "卢", "姜", "崔", "钟", "谭", "陆", "汪", "范", "金", "石", "廖", "贾", "夏", "韦", "方", "白", "邹",
    "孟", "熊", "秦", "邱", "江", "尹", "薛", "段", "雷", "侯", "龙", "史", "陶", "黎", "贺", "顾", "毛",
    "郝", "龚", "邵", "万", "钱", "严", "武", "戴", "孔", "汤"};
constexpr std::string_view kDoubleSurnames[] = {"欧阳", "司马", "上官", "诸葛", "东方", "皇甫"};
constexpr std::string_view kGivenNameChars[] = {
    "伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛", "明", "超",
    "霞", "平", "刚", "华", "文", "斌", "鹏", "宇", "浩", "婷", "雪", "琳", "晨", "凯", "颖", "辉", "萍",
    "红", "玲", "波", "宁", "峰", "建", "国", "志", "晓", "海", "燕", "秀", "英", "桂", "春", "立", "新",
    "云", "嘉", "思", "子", "雨", "欣", "振", "永", "德", "维", "庆", "兰", "梅", "俊", "博", "远"};
constexpr std::string_view kAuthorSuffixes[] = {"等", "主编", "编著", "等编著"};

} // namespace

std::span<const DemoCollection> demoCollections() { return kCollections; }

std::vector<DemoClass> demoClasses(std::size_t collectionIndex)
{
    const DemoCollection &collection = kCollections.at(collectionIndex);
    std::vector<DemoClass> classes;
    const auto subjects = kSubjects[collectionIndex];
    if (subjects.empty()) {
        for (const TechnicalClass &t : kTechnicalClasses) {
            DemoClass c;
            c.classNo = t.classNo;
            c.name = t.name;
            // Each further digit is one level down; TP itself is level 1.
            c.level = static_cast<int>(t.classNo.size()) - 1;
            c.parent = std::string(t.classNo.substr(0, t.classNo.size() - 1));
            c.weight = t.weight;
            c.keywords = splitWords(t.keywords);
            c.forms = kTechnicalForms;
            classes.push_back(std::move(c));
        }
        return classes;
    }
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        const Subject &subject = subjects[i];
        DemoClass parent;
        parent.classNo = std::string(collection.prefix) + static_cast<char>('1' + i);
        parent.name = subject.name;
        parent.level = 2;
        parent.parent = collection.prefix;
        const auto keywords = splitWords(subject.keywords);
        classes.push_back(parent);
        for (const Facet &facet : kFacets) {
            DemoClass leaf;
            leaf.classNo = parent.classNo + facet.digit;
            leaf.name = std::string(subject.name) + std::string(facet.suffix);
            leaf.level = 3;
            leaf.parent = parent.classNo;
            leaf.weight = subject.weight * facet.weight;
            leaf.keywords = keywords;
            leaf.forms = facet.forms;
            classes.push_back(std::move(leaf));
        }
    }
    return classes;
}

std::string demoTitle(DemoRandom &random, const DemoClass &leaf)
{
    const Words keywords = leaf.keywords;
    std::string title;
    const auto shape = random.below(100);
    if (shape < 15) {
        title = std::string(random.pick(std::span<const std::string_view>(kTitlePrefixes)));
        title += random.pick(keywords);
    } else if (shape < 25 && keywords.size() > 1) {
        const auto first = random.below(keywords.size());
        const auto second = (first + 1 + random.below(keywords.size() - 1)) % keywords.size();
        title = std::string(keywords[first]) + "与" + std::string(keywords[second]);
    } else {
        title = std::string(random.pick(keywords));
    }
    title += random.pick(leaf.forms);
    if (random.percent(20))
        title += "（第" + std::to_string(2 + random.below(6)) + "版）";
    return title;
}

std::string demoAuthor(DemoRandom &random)
{
    std::string name(random.percent(3) ? random.pick(std::span<const std::string_view>(kDoubleSurnames))
                                       : random.pick(std::span<const std::string_view>(kSurnames)));
    const Words given = kGivenNameChars;
    name += random.pick(given);
    if (random.percent(65))
        name += random.pick(given);
    const auto suffix = random.below(100);
    if (suffix < 22)
        name += kAuthorSuffixes[suffix % std::size(kAuthorSuffixes)];
    return name;
}

int demoYear(DemoRandom &random)
{
    // The least of three uniform draws of years back: recent years are the
    // most frequent and each earlier year a little rarer, as in a catalogue
    // of books on offer.
    constexpr std::uint64_t span = kLastDemoYear - kFirstDemoYear + 1;
    const std::uint64_t back = std::min({random.below(span), random.below(span), random.below(span)});
    return kLastDemoYear - static_cast<int>(back);
}

} // namespace tavrin::tools
