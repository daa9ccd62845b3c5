// The tool's words for what the run library reports as values: its
// refusals (run::InputError), said in terms of the tool's options and
// name, and the closing line of `verify`. kubalto-search-mpi says them the
// same way.
#pragma once

#include <string>

#include "kubalto/results/input_error.h"
#include "kubalto/results/verify_results.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::cli {

// The one line the tool prints for `error` (after "kubalto-search: ").
std::string InputErrorText(const run::InputError& error);

// "3 cubes checked, all sound (bound 97, from --bound)", with its newline.
std::string VerifyClosingLine(const run::VerifyOutcome& outcome);

}  // namespace kubalto::cli
