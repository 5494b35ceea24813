#include "results/xlsx_result_file.h"

namespace tavrin::results {

PickRow pickRowOf(const SaveDate &record)
{
    PickRow row;
    row.title = record.Rest;
    row.bookNumber = record.BookNumber;
    row.classNumber = record.ClassNumber;
    if (const Byline *b = record.byline.get()) {
        row.author = b->author;
        row.published = b->published;
        row.isbn = b->isbn;
        row.publisher = b->publisher;
        row.priceFen = b->priceFen;
        row.copies = b->copies;
    }
    return row;
}

void XlsxResultFileReader::read(const RecordSink &sink)
{
    XlsxResultReader reader(file_);
    std::string byline;
    while (const std::optional<PickRow> row = reader.next()) {
        byline = bylineText(Byline{row->author, row->published, row->isbn, row->publisher, row->priceFen, row->copies});
        sink(RecordView{row->bookNumber, row->title, row->classNumber, byline});
    }
}

} // namespace tavrin::results
