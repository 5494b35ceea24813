#!/usr/bin/python3
"""Writes large offers for the hand-run timing check (offer_timing.cpp):
100,000 rows of .xlsx by openpyxl in write-only mode (inline strings), the
same by XlsxWriter (a shared-strings table of every title), and 100,000
CNMARC records in ISO 2709 by yaz-marcdump, in UTF-8 and in GB18030.

    /usr/bin/python3 make_timing_offers.py OUTDIR [ROWS]
"""
import os
import random
import subprocess
import sys

import openpyxl
import xlsxwriter

out = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
random.seed(7)
CHARS = "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严"


def title():
    return "".join(random.choice(CHARS) for _ in range(random.randint(4, 14)))


def isbn13(n):
    body = "97875%07d" % (n % 10000000)
    s = sum((1 if i % 2 == 0 else 3) * int(c) for i, c in enumerate(body))
    return body + str((10 - s % 10) % 10)


HEADER = ["序号", "ISBN", "书名", "作者", "出版社", "出版日期", "定价", "中图分类号", "页数", "复本数"]


def row(i):
    return [i, isbn13(i), title(), title()[:3] + "著", title()[:4] + "出版社", "20%02d.%d" % (i % 24, i % 12 + 1),
            "CNY%d.%02d" % (10 + i % 90, i % 100), "I%d.%d" % (200 + i % 100, i % 10), "%d页" % (100 + i % 500), 1]


def write_openpyxl():
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("征订目录")
    ws.append(HEADER)
    for i in range(1, rows + 1):
        ws.append(row(i))
    wb.save(os.path.join(out, "timing_openpyxl.xlsx"))


def write_xlsxwriter():
    wb = xlsxwriter.Workbook(os.path.join(out, "timing_shared.xlsx"))
    ws = wb.add_worksheet("征订目录")
    ws.write_row(0, 0, HEADER)
    for i in range(1, rows + 1):
        ws.write_row(i, 0, row(i))
    wb.close()


def esc(t):
    return t.replace("&", "&amp;").replace("<", "&lt;")


def write_marc():
    xml = os.path.join(out, "timing.xml")
    with open(xml, "w", encoding="utf-8") as f:
        f.write('<collection xmlns="http://www.loc.gov/MARC21/slim">')
        for i in range(1, rows + 1):
            f.write('<record><leader>00000nam0 2200000   450 </leader>'
                    '<controlfield tag="001">T%07d</controlfield>'
                    '<datafield tag="010" ind1=" " ind2=" "><subfield code="a">%s</subfield>'
                    '<subfield code="d">CNY%d.00</subfield></datafield>'
                    '<datafield tag="100" ind1=" " ind2=" "><subfield code="a">20050301d2005    em y0chiy50      ea</subfield></datafield>'
                    '<datafield tag="200" ind1="1" ind2=" "><subfield code="a">%s</subfield><subfield code="e">%s</subfield>'
                    '<subfield code="f">%s著</subfield></datafield>'
                    '<datafield tag="210" ind1=" " ind2=" "><subfield code="a">北京</subfield><subfield code="c">%s出版社</subfield>'
                    '<subfield code="d">20%02d.%d</subfield></datafield>'
                    '<datafield tag="215" ind1=" " ind2=" "><subfield code="a">%d页</subfield><subfield code="d">21cm</subfield></datafield>'
                    '<datafield tag="330" ind1=" " ind2=" "><subfield code="a">%s</subfield></datafield>'
                    '<datafield tag="606" ind1=" " ind2=" "><subfield code="a">%s</subfield></datafield>'
                    '<datafield tag="690" ind1=" " ind2=" "><subfield code="a">I%d.%d</subfield><subfield code="v">5</subfield></datafield>'
                    '<datafield tag="701" ind1=" " ind2="0"><subfield code="a">%s</subfield><subfield code="4">著</subfield></datafield>'
                    '</record>\n' % (i, isbn13(i), 10 + i % 90, esc(title()), esc(title()), esc(title()[:3]), esc(title()[:4]),
                                     i % 24, i % 12 + 1, 100 + i % 500, esc(title() * 6), esc(title()), 200 + i % 100, i % 10,
                                     esc(title()[:3])))
        f.write("</collection>")
    for name, charset in (("timing_utf8.mrc", "utf-8"), ("timing_gb18030.mrc", "gb18030")):
        with open(os.path.join(out, name), "wb") as f:
            subprocess.run(["yaz-marcdump", "-i", "marcxml", "-o", "marc", "-f", "utf-8", "-t", charset, xml],
                           check=True, stdout=f)
    os.remove(xml)


write_openpyxl()
write_xlsxwriter()
write_marc()
