#pragma once
// One connection of libpq's C API, the reference the server figures are set
// beside: statements with text values, run by hand.

#include "bench/figures.h"

#include <libpq-fe.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::bench {

// A statement's values as libpq takes them: text (the figures bind text only).
inline std::vector<std::string> textValues(const std::vector<db::Value> &params)
{
    std::vector<std::string> out;
    for (const db::Value &v : params)
        out.push_back(std::get<std::string>(v));
    return out;
}

class RawServer {
public:
    explicit RawServer(const std::string &conninfo) : conn_(PQconnectdb(conninfo.c_str()))
    {
        if (PQstatus(conn_) != CONNECTION_OK)
            throw std::runtime_error(std::string("raw libpq: cannot connect: ") + PQerrorMessage(conn_));
    }
    ~RawServer() { PQfinish(conn_); }
    RawServer(const RawServer &) = delete;
    RawServer &operator=(const RawServer &) = delete;

    // Runs a statement with text values; returns the rows it returned. A
    // failure rolls the transaction back and says whether it was a conflict
    // (40001, 40P01) worth running again.
    int exec(const std::string &sql, const std::vector<std::string> &values = {}, bool *conflict = nullptr)
    {
        std::vector<const char *> params;
        for (const std::string &v : values)
            params.push_back(v.c_str());
        PGresult *r = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(),
                                   nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            const bool retry = state && (std::string(state) == "40001" || std::string(state) == "40P01");
            const std::string message = PQresultErrorMessage(r);
            PQclear(r);
            PQclear(PQexec(conn_, "rollback"));
            if (retry && conflict) {
                *conflict = true;
                return -1;
            }
            throw std::runtime_error("raw libpq: " + message);
        }
        const int rows = PQntuples(r);
        PQclear(r);
        return rows;
    }

    // The first value a statement returns, as a number.
    std::int64_t number(const std::string &sql, const std::vector<std::string> &values)
    {
        std::vector<const char *> params;
        for (const std::string &v : values)
            params.push_back(v.c_str());
        PGresult *r = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(),
                                   nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
        const std::int64_t value = ok ? std::stoll(PQgetvalue(r, 0, 0)) : 0;
        const std::string message = PQresultErrorMessage(r);
        PQclear(r);
        if (!ok)
            throw std::runtime_error("raw libpq: " + message);
        return value;
    }

    // Runs a statement that returns rows and reads every value of every
    // row, as a program showing them would; returns the rows.
    int read(const std::string &sql, const std::vector<std::string> &values)
    {
        std::vector<const char *> params;
        for (const std::string &v : values)
            params.push_back(v.c_str());
        PGresult *r = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(),
                                   nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            const std::string message = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error("raw libpq: " + message);
        }
        const int rows = PQntuples(r);
        std::size_t bytes = 0;
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < PQnfields(r); ++column)
                bytes += std::string_view(PQgetvalue(r, row, column)).size();
        PQclear(r);
        require(rows == 0 || bytes > 0, "raw libpq: rows without values");
        return rows;
    }

private:
    PGconn *conn_;
};

} // namespace tavrin::bench
