#pragma once
// The database layer: connection strings, connections with their statements
// and transactions, and queries with the cursor contract the program was
// written for. See the three headers for the rules each part keeps.

#include "db/connection.h"
#include "db/connection_string.h"
#include "db/query.h"
