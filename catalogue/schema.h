#pragma once
// Table, column and flag names of the catalogue and of the result and
// holdings databases. Every statement takes its names from here.

namespace tavrin::schema {

// Tables besides the 22 collection tables.
inline constexpr const char *kCollectionsTable = "图书馆表";
inline constexpr const char *kClassTable = "分类表";
inline constexpr const char *kHoldingsTable = "学校馆藏";
inline constexpr const char *kResultTable = "挑书结果";
inline constexpr const char *kSavedListTable = "数据保存表";

// Columns of a collection table.
inline constexpr const char *kTitle = "书名";
inline constexpr const char *kAuthor = "作者";
inline constexpr const char *kPublished = "出版日期";
inline constexpr const char *kYear = "出版日期范围";
inline constexpr const char *kPages = "页数";
inline constexpr const char *kBookNumber = "KX号";
inline constexpr const char *kClassNumber = "分类号";
inline constexpr const char *kSelected = "选中标志";
inline constexpr const char *kCollectionCode = "图书馆代码";

// Columns that a catalogue made from a vendor's offer adds to each
// collection table; other catalogues do not have them.
inline constexpr const char *kIsbn = "ISBN";
inline constexpr const char *kPublisher = "出版社";
inline constexpr const char *kPrice = "定价";
inline constexpr const char *kCopies = "复本数";

// The offer's own record of each book of such a catalogue: KX号, 图书馆代码,
// the file and row (or record) it came from and the record as the offer gave it.
inline constexpr const char *kOfferRecordTable = "征订原始记录";
inline constexpr const char *kSourceFile = "来源文件";
inline constexpr const char *kSourcePlace = "来源位置";
inline constexpr const char *kRawRecord = "原始记录";

// The marks of the last check against the library's holdings: one row per
// book of the catalogue found among them (its table, row id and KX号, its
// ISBN and the rule that matched). Replaced whole by each check; the books
// themselves stay.
inline constexpr const char *kHoldingsMatchTable = "馆藏查重";
inline constexpr const char *kMatchTableColumn = "表名";
inline constexpr const char *kMatchRowColumn = "行号";
inline constexpr const char *kMatchRuleColumn = "规则";

// Columns of 图书馆表 (besides 图书馆代码 and 分类号).
inline constexpr const char *kNumber = "编号";
inline constexpr const char *kCollectionFlag = "选择标志";

// Columns of 分类表 (besides 分类号 and 图书馆代码).
inline constexpr const char *kClassName = "分类名称";
inline constexpr const char *kLevel = "级别";
inline constexpr const char *kContainedIn = "包含于";

// Columns of 学校馆藏 (besides KX号 and 书名).
inline constexpr const char *kAcquired = "入藏日期";

// The selected flag of a book.
inline constexpr const char *kNotSelected = "0";
inline constexpr const char *kIsSelected = "1";
inline constexpr const char *kHeld = "2";

// The collection flag of 图书馆表.
inline constexpr const char *kUntouched = "0";
inline constexpr const char *kTouched = "1";

} // namespace tavrin::schema
