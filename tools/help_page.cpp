#include "tools/help_page.h"

namespace tavrin::tools {

std::string_view helpPageHtml()
{
    return R"html(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>Tavrin 使用帮助</title>
<style>
body { font-family: "Noto Sans CJK SC", "Microsoft YaHei", "SimSun", sans-serif; max-width: 46em; margin: 2em auto; padding: 0 1em; line-height: 1.7; color: #222; }
h1 { font-size: 1.6em; border-bottom: 2px solid #800000; padding-bottom: .3em; }
h2 { font-size: 1.2em; color: #800000; margin-top: 1.6em; }
code, .ui { background: #f3f0ea; padding: 0 .3em; border-radius: 3px; }
table { border-collapse: collapse; }
td, th { border: 1px solid #ccc; padding: .2em .6em; text-align: left; }
.note { background: #fff6e0; border-left: 4px solid #e0a000; padding: .4em .8em; }
</style>
</head>
<body>
<h1>Tavrin 使用帮助</h1>
<p>Tavrin 帮助学校图书馆从书商提供的书目中挑选要采购的图书。书目分为 22 个分馆（如“工业技术图书馆”“文学图书馆”），每个分馆再按《中国图书馆分类法》分成若干类目。您在书目中勾选的图书会立即保存，最后把已选书目导出成文件交给书商即可。</p>

<h2>1. 开始工作与继续上次任务</h2>
<p>程序启动时，如果发现上一次的选书记录，会弹出“选书情况记录”窗口，显示上次退出的时间和已经挑选的册数：</p>
<ul>
<li>单击 <span class="ui">继续上次任务</span>：保留全部已选图书，接着上次的工作继续挑选。</li>
<li>单击 <span class="ui">新建选书任务</span>：清空书目中所有已选图书，从头开始一次新的挑选。</li>
</ul>

<h2>2. 浏览分类树</h2>
<p>窗口左侧是分类树。最上面是“全部图书”，其下是 22 个分馆，展开分馆可以看到各级类目。单击任意一个分馆或类目，右侧的书目列表就列出该类的图书，列表上方显示分馆和类目名称以及该类图书的总数量。单击有下级类目的类目时，列出其所有下级类目中的图书。</p>

<h2>3. 显示筛选</h2>
<p>书目列表上方的下拉框决定列出哪些图书：</p>
<table>
<tr><th>选项</th><th>列出的图书</th></tr>
<tr><td>显示全部</td><td>本类的全部图书</td></tr>
<tr><td>显示已选择</td><td>本类中已经勾选的图书</td></tr>
<tr><td>显示未选择</td><td>本类中尚未勾选的图书</td></tr>
</table>

<h2>4. 翻页与跳转</h2>
<p>书目列表每页显示 20 册图书。列表右侧的浮动按钮用于 <span class="ui">上一页</span> 和 <span class="ui">下一页</span>，右上角显示“当前页/总页数”。要直接到某一页，把鼠标移到列表右下角的细条上，出现“跳转至：”框后输入页码，单击 <span class="ui">GO!</span>。页码超出范围时会提示重新输入。单击列表的列标题可以按该列对本页图书排序。</p>

<h2>5. 勾选图书</h2>
<p>勾选图书前面的复选框即选中这本书，再次单击则取消选择。每次勾选都立即写入书目，窗口上方的“已选择书目数量”随之变化。</p>

<h2>6. 整类选择与取消</h2>
<ul>
<li><span class="ui">全选本分类图书</span>：选中当前类目（含其下级类目）的全部图书。</li>
<li><span class="ui">取消全选</span>：取消当前类目中全部已选图书。</li>
</ul>
<p>大类可能包含上万册图书，整类操作前请确认选中的是您想要的类目。</p>

<h2>7. 按出版年代选择</h2>
<p>书目列表下方是出版年代列表，例如“选择1990年前所有图书”“选择1995-1999年间所有图书”“选择2003年所有图书”“选择2005年后所有图书”。每选择一个类目，各项后面都会显示该类在这一年代的图书册数。</p>
<ul>
<li>单击某一项：列出本类在该年代的图书（按出版年份从新到旧）。</li>
<li>勾选某一项前的复选框：选中本类在该年代的全部图书；去掉勾选则取消这些图书的选择。</li>
</ul>
<p class="note">年代区间“××××-××××年间”包含起始年份，不包含结束年份：例如“1990-1994年间”指 1990 年至 1993 年出版的图书。年代的划分由程序目录中的 <code>years.ini</code> 决定。</p>

<h2>8. 高级查询</h2>
<p>单击 <span class="ui">其他功能</span>，选择 <span class="ui">高级查询</span>，可以按书名或作者查找图书：选择图书分类（“全部图书”或某个分馆）、字段（书名或作者）、操作符（包含或不包含），输入关键词后单击 <span class="ui">检索</span>。在结果列表中可以逐本勾选，也可以用 <span class="ui">全部选择</span> 和 <span class="ui">取消选择</span> 批量操作；列表上方的选项可切换显示全部图书、未选择图书或已选择图书。查询窗口打开时，主窗口仍可正常使用。</p>

<h2>9. 导出已选书目</h2>
<p>单击 <span class="ui">导出已选书目</span>，输入文件名并选择保存类型：</p>
<table>
<tr><th>类型</th><th>内容</th></tr>
<tr><td>.txt</td><td>文本文件，每行一册图书</td></tr>
<tr><td>.xls</td><td>以制表符分隔的文本，可以用电子表格软件打开</td></tr>
<tr><td>.mdb</td><td>数据库文件，表“挑书结果”中每行一册图书</td></tr>
</table>
<p>每册图书导出 KX号、分类号、作者、出版日期和书名。扩展名由程序自动添加。</p>

<h2>10. 导入本地馆藏</h2>
<p>已经入藏的图书不必再买。单击 <span class="ui">其他功能</span>，选择 <span class="ui">导入本地图书信息</span>，选择本馆的馆藏数据库（其中须有表“学校馆藏”，含 KX号 一列）。书目中 KX号 与馆藏相同的图书将从书目中<strong>永久删除</strong>，无论是否已被选中。</p>
<p class="note">导入前请先备份程序目录中的 <code>class.mdb</code>。</p>

<h2>11. 合并结果文件</h2>
<p>几位老师分别挑书后，可以把各自导出的结果文件合并成一个。单击 <span class="ui">其他功能</span>，选择 <span class="ui">文件合并</span>，在“选择需合并文件”处选择要合并的文件（.txt、.xls、.mdb 可以混合），在“选择合并后文件位置”处指定结果文件，然后单击 <span class="ui">合并</span>。同一 KX号 的图书在合并结果中只出现一次。</p>

<h2>12. 清空所有已选数据</h2>
<p>单击 <span class="ui">清空所有已选数据</span>，在确认框中单击 <span class="ui">确定</span>，书目中所有已选图书都将取消选择，已选数量归零。程序运行期间可以用“撤销”恢复；退出程序后不能恢复，请先导出需要保留的结果。</p>

<h2>撤销与重做</h2>
<p>勾选、全选、取消全选、按年代选择、高级查询中的选择以及清空所有已选数据，都可以撤销：在主窗口单击 <span class="ui">其他功能</span> 选择 <span class="ui">撤销</span>，或按 Ctrl+Z；在高级查询窗口的结果列表上单击右键，或按 Ctrl+Z。菜单上写明将撤销的操作和图书数量，例如“撤销：全选 文学图书馆->中国文学 (312本)”。<span class="ui">重做</span>（Ctrl+Y）再做一次刚撤销的操作。程序记住最近 20 次操作，直到退出或导入本地图书信息为止。撤销只恢复该操作改动过、此后没有再被改动的图书：其他窗口、其他程序或其他老师在此之后改动的图书保持原样，程序会告诉您有几本未能恢复。</p>

<h2>13. 退出</h2>
<p>单击 <span class="ui">保存退出</span> 结束程序。所有勾选在操作时已经保存；退出时程序还会记下本次任务，下次启动时可以选择继续。</p>

<h2>程序目录中的文件</h2>
<table>
<tr><td><code>class.mdb</code></td><td>书目数据库，保存全部图书和选择状态</td></tr>
<tr><td><code>testlevel.bin</code></td><td>分类树</td></tr>
<tr><td><code>years.ini</code></td><td>出版年代区间</td></tr>
<tr><td><code>sr.mdb</code></td><td>导出数据库结果时使用的模板</td></tr>
<tr><td><code>tavrin.ini</code></td><td>程序设置</td></tr>
<tr><td><code>help.html</code></td><td>本帮助</td></tr>
</table>
</body>
</html>
)html";
}

} // namespace tavrin::tools
