// What a screen reader finds in each window: the accessible tree of every
// window walked as accessibility tools walk it. Every control the user can
// operate has a name of its own in its window, and a drop-down list is
// named by its label, not by the entry it shows.

#include "app/merge_window.h"
#include "app/resume_dialog.h"
#include "app/search_window.h"
#include "app/statistics_window.h"
#include "tests/app/window_fixture.h"

#include <QAccessible>
#include <QMenu>

#include <map>

using namespace tavrin;
using namespace tavrin::test;

namespace {

struct Control {
    QAccessible::Role role;
    QString name;
    QString value;
    QString objectName;
};

bool operable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
        return true;
    default:
        return false;
    }
}

// The rows of a list and the parts of a drop-down list or an edit box are
// their content, not controls of the window.
bool hasContentOnly(QAccessible::Role role)
{
    return role == QAccessible::ComboBox || role == QAccessible::EditableText || role == QAccessible::List ||
           role == QAccessible::Tree || role == QAccessible::Table;
}

void collect(QAccessibleInterface *node, std::vector<Control> &out)
{
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (!child)
            continue;
        const QAccessible::Role role = child->role();
        if (operable(role))
            out.push_back({role, child->text(QAccessible::Name), child->text(QAccessible::Value),
                           child->object() ? child->object()->objectName() : QString()});
        if (!hasContentOnly(role))
            collect(child, out);
    }
}

// Every operable control of the window, hidden ones included.
std::vector<Control> controlsOf(QWidget *window)
{
    std::vector<Control> out;
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window);
    if (root)
        collect(root, out);
    return out;
}

class AccessibilityTest : public WindowTest {};

} // namespace

TEST_F(AccessibilityTest, EveryControlOfEveryWindowHasANameOfItsOwn)
{
    addLiteratureCategories();
    addBooksByYear("I12", 3);
    ASSERT_TRUE(open());
    choose("I12");
    int filterIndex = 1;
    TForm2 search(ui, cat.directory(), Settings{"", cat.directory() / "logs"}, counter, form->logs(), form.get());
    TForm4 merge(ui, cat.directory(), Settings{}, form->logs(), filterIndex, form.get());
    TForm5 resume(form.get());
    auto *statistics = form->findChild<StatisticsWindow *>();
    ASSERT_NE(statistics, nullptr);
    search.show();
    merge.show();
    resume.show();

    // The names a screen reader gives the controls that have no caption of
    // their own, or share one.
    const std::map<QString, QString> mainNames = {
        {"VirtualStringTree", "图书分类"}, {"ComboBox1", "显示方式"}, {"ListView", "图书列表"},
        {"CheckListBox1", "出版年代区间"}, {"BitBtn1", "上一页"},     {"BitBtn2", "下一页"},
        {"Edit2", "当前页"},               {"Edit9", "跳转页码"},     {"Button13", "全选本分类图书"},
    };
    const std::map<QString, QString> searchNames = {
        {"CBBookKind", "图书分类"}, {"CBField", "字段"},  {"CBOprSymbol", "操作符"},
        {"Edit", "关键词"},         {"Edit1", "搜索结果"}, {"ListView", "搜索结果列表"},
    };
    const std::map<QString, QString> mergeNames = {
        {"Edit1", "需合并文件"},         {"Button1", "选择需合并文件"},
        {"Edit2", "合并后文件位置"},     {"Button2", "选择合并后文件位置"},
        {"Button3", "合并"},
    };
    const std::map<QString, QString> resumeNames = {
        {"Edit5", "上一次运行时间"}, {"Edit6", "已挑选图书数量"}, {"Button1", "新建选书任务"}};
    const std::map<QString, QString> statisticsNames = {{"ListView", "分类统计表"}, {"SaveButton", "保存..."}};
    const std::map<QString, QString> noNames;
    const struct {
        const char *window;
        QWidget *widget;
        const std::map<QString, QString> &names;
    } windows[] = {
        {"main window", form.get(), mainNames},          {"its menu", form->PopupMenu1, noNames},
        {"search window", &search, searchNames},         {"merge window", &merge, mergeNames},
        {"resume dialog", &resume, resumeNames},         {"statistics window", statistics, statisticsNames},
    };

    for (const auto &w : windows) {
        const std::vector<Control> controls = controlsOf(w.widget);
        EXPECT_FALSE(controls.empty()) << w.window;
        std::map<QString, int> uses;
        for (const Control &c : controls) {
            const std::string where = std::string(w.window) + ": " + c.objectName.toStdString() + " (role " +
                                      std::to_string(static_cast<int>(c.role)) + ")";
            EXPECT_FALSE(c.name.trimmed().isEmpty()) << where << " has no name";
            ++uses[c.name];
            if (c.role == QAccessible::ComboBox) {
                EXPECT_NE(c.name, c.value) << where << " is named by its entry";
            }
        }
        for (const auto &[name, count] : uses)
            EXPECT_EQ(count, 1) << w.window << ": " << count << " controls are named \"" << name.toStdString() << "\"";
        for (const auto &[objectName, name] : w.names) {
            const auto found = std::find_if(controls.begin(), controls.end(),
                                            [&](const Control &c) { return c.objectName == objectName; });
            ASSERT_NE(found, controls.end()) << w.window << ": no control " << objectName.toStdString();
            EXPECT_EQ(found->name, name) << w.window << ": " << objectName.toStdString();
        }
    }
    search.waitForIndex();
}
