// A run is described, and its files are written, in the terms of the
// results library (the description, the line formats, the refusals): the
// run library speaks them as its own, so its users write run::RunIdentity
// as before.
#pragma once

#include "kubalto/results/input_error.h"
#include "kubalto/results/run_description.h"
#include "kubalto/results/run_types.h"

namespace kubalto::run {
using namespace kubalto::results;  // NOLINT(google-build-using-namespace)
}  // namespace kubalto::run
