#include "offers/xls_rows.h"

#include <QFile>
#include <QLocale>

#include <freexl.h>

#include <cmath>

namespace tavrin::offers {
namespace {

QString freexlMessage(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("文件不存在");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("内存不足");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("其中没有工作簿");
    default:
        return QStringLiteral("不是可读的Excel 97-2003工作簿（错误%1）").arg(code);
    }
}

class XlsFile {
public:
    explicit XlsFile(const QString &path) : path_(path)
    {
        const int rc = freexl_open(QFile::encodeName(path).constData(), &handle_);
        if (rc != FREEXL_OK) {
            if (handle_)
                freexl_close(handle_);
            throw OfferError(QStringLiteral("无法打开Excel文件“%1”：%2").arg(path, freexlMessage(rc)));
        }
        unsigned int info = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
            freexl_close(handle_);
            throw OfferError(QStringLiteral("Excel文件“%1”有密码保护，请先去掉密码再导入").arg(path));
        }
    }
    ~XlsFile() { freexl_close(handle_); }
    XlsFile(const XlsFile &) = delete;
    XlsFile &operator=(const XlsFile &) = delete;

    QStringList sheetNames() const
    {
        unsigned int count = 0;
        freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count);
        QStringList names;
        for (unsigned int i = 0; i < count; ++i) {
            const char *name = nullptr;
            freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name);
            names.append(QString::fromUtf8(name ? name : ""));
        }
        return names;
    }
    const void *handle() const { return handle_; }
    const QString &path() const { return path_; }

private:
    QString path_;
    const void *handle_ = nullptr;
};

QString doubleText(double v)
{
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

class XlsRows : public RowSource {
public:
    XlsRows(std::unique_ptr<XlsFile> file, unsigned short sheet) : file_(std::move(file))
    {
        if (freexl_select_active_worksheet(file_->handle(), sheet) != FREEXL_OK
            || freexl_worksheet_dimensions(file_->handle(), &rows_, &columns_) != FREEXL_OK)
            throw OfferError(QStringLiteral("无法读取Excel文件“%1”的工作表").arg(file_->path()));
    }

    std::optional<SheetRow> nextRow() override
    {
        if (row_ >= rows_)
            return std::nullopt;
        SheetRow row;
        row.number = row_ + 1;
        row.cells.reserve(columns_);
        for (unsigned short c = 0; c < columns_; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(file_->handle(), row_, c, &v) != FREEXL_OK) {
                row.problem = QStringLiteral("第%1列的单元格读不出来").arg(c + 1);
                row.cells.append(QString());
                continue;
            }
            switch (v.type) {
            case FREEXL_CELL_INT:
                row.cells.append(QString::number(v.value.int_value));
                break;
            case FREEXL_CELL_DOUBLE:
                row.cells.append(doubleText(v.value.double_value));
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                row.cells.append(QString::fromUtf8(v.value.text_value ? v.value.text_value : ""));
                break;
            default:
                row.cells.append(QString());
                break;
            }
        }
        ++row_;
        return row;
    }

    int percentDone() const override { return rows_ == 0 ? 100 : static_cast<int>(qint64(row_) * 100 / rows_); }

private:
    std::unique_ptr<XlsFile> file_;
    unsigned int rows_ = 0;
    unsigned short columns_ = 0;
    unsigned int row_ = 0;
};

} // namespace

std::unique_ptr<OfferReader> openXlsOffer(const QString &path, const OfferOptions &options)
{
    auto file = std::make_unique<XlsFile>(path);
    const QStringList names = file->sheetNames();
    if (names.isEmpty())
        throw OfferError(QStringLiteral("Excel文件“%1”中没有工作表").arg(path));
    qsizetype sheet = 0;
    if (!options.sheet.isEmpty()) {
        sheet = names.indexOf(options.sheet);
        if (sheet < 0)
            throw OfferError(QStringLiteral("Excel文件“%1”中没有名为“%2”的工作表；有：%3")
                                 .arg(path, options.sheet, names.join(u'、')));
    }
    Origin where;
    where.file = path;
    where.sheet = names[sheet];
    return std::make_unique<TableOfferReader>(std::make_unique<XlsRows>(std::move(file), static_cast<unsigned short>(sheet)),
                                              options.columns, where);
}

QStringList xlsSheetNames(const QString &path) { return XlsFile(path).sheetNames(); }

} // namespace tavrin::offers
