"""Prints what openpyxl reads in a workbook, as JSON, for the tests of the
Excel result: the sheet names, the frozen pane, the autofilter range, the
column widths and every cell (type, value, number format, and for a formula
its text and its stored value)."""

import json
import sys

import openpyxl


def cell_json(cell, stored_value):
    value = cell.value
    out = {"format": cell.number_format}
    if value is None:
        out["type"] = "empty"
    elif isinstance(value, bool):
        out["type"] = "bool"
        out["value"] = value
    elif isinstance(value, (int, float)):
        out["type"] = "number"
        out["value"] = value
    elif isinstance(value, str) and cell.data_type == "f":
        out["type"] = "formula"
        out["formula"] = value
        out["value"] = stored_value
    elif isinstance(value, str):
        out["type"] = "text"
        out["value"] = value
    else:
        out["type"] = type(value).__name__
        out["value"] = str(value)
    return out


def main(path):
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    # The values stored with formulas, read in the quicker read-only mode.
    values = openpyxl.load_workbook(path, read_only=True, data_only=True)
    stored_rows = values.worksheets[0].iter_rows(values_only=True)
    rows = []
    for row in sheet.iter_rows(min_row=1, max_row=sheet.max_row, max_col=sheet.max_column):
        stored = next(stored_rows, ())
        rows.append([cell_json(c, stored[i] if i < len(stored) else None) for i, c in enumerate(row)])
    widths = {}
    for letter, dim in sheet.column_dimensions.items():
        if dim.width:
            widths[letter] = dim.width
    json.dump(
        {
            "sheets": book.sheetnames,
            "freeze": sheet.freeze_panes,
            "autofilter": sheet.auto_filter.ref,
            "widths": widths,
            "rows": rows,
        },
        sys.stdout,
        ensure_ascii=False,
    )


if __name__ == "__main__":
    main(sys.argv[1])
