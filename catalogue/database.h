#pragma once
// The database layer: connection strings, connections with their statements
// and transactions, and queries with the cursor contract the program was
// written for. See the three headers for the rules each part keeps.

#include "catalogue/connection.h"
#include "catalogue/connection_string.h"
#include "catalogue/query.h"
