#pragma once
// The database layer: connection settings, connections with their statements
// and transactions, and queries with the cursor contract the program was
// written for. See the three headers for the rules each part keeps.

#include "db/connection.h"
#include "db/connection_settings.h"
#include "db/query.h"
