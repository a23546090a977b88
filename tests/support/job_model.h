#pragma once
// Both job models, for the tests of whole runs: the move job (move_model.h) and the county job
// (county_model.h), on the database images of database_image.h. A job is predicted as the
// ordered list of record writes it makes; a run cut short by a failure must leave the files as
// some prefix of that list left them.

#include "support/county_model.h"
#include "support/database_image.h"
#include "support/move_model.h"
