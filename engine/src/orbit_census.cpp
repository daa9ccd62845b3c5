// The census in its own fill order. The first census engine walks the
// plain search's order (8, 12, 13, 10, 11, 14, 15, 44, 47, 48), where 16 of
// the 24 cells of entry 8's orbit O(8) are known only at the last level.
// Any ten cells that fix the cube can be the free ones; this engine sets
// 8, 12, 22, 14, 15, 1, 6, 7, 19, 20 and derives the other 54 cells from
// them by elimination on the line equations (engine/src/fill_order.cpp). Its
// steps derive 0, 0, 5, 1, 5, 7, 3, 11, 7, 15 cells (coefficients +-1 and
// +-2, denominator 1; other orders give fractions, and the search checks
// divisibility wherever a denominator is not 1) and know 1, 2, 4, 6, 8, 8,
// 8, 12, 16, 24 cells of O(8).
//
// The order was chosen by measurement, not by O(8) alone. What cuts most
// is deriving many cells early, where distinctness and the intervals act
// on every one of them, and entry 1 early, where (ii) halves its range.
// Measured on two slices of U = 69 (all classes with entries 8 and 12 of
// a real cube's form: central 31, 40; extreme -3, 62), CPU s of both:
//   8 12 22 14 15 20 7 1 19 2   1.45  (knows all of O(8) at step 8; step
//                                      6 derives one cell: 11M nodes)
//   8 12 22 14 15 20 1 7 19 2   0.55
//   8 12 22 14 15 2 1 7 19 20   0.17
//   8 12 22 14 15 1 6 7 19 20   0.07  (chosen)
// found by a hill climb over swaps and replacements of steps 2..9 (entry
// 39 for 22 gives the same tree). At complete U = 56 the first order took
// 12.0M nodes and 0.67 s (central), the chosen one 0.42M and 0.023 s.
// This is order "a", the default. Order "b" (8 1 12 22 14 15 7 6 19 20,
// from a hill climb at U = 84 over sampled units) is offered beside it:
// other units and another walk to the same classes.
//
// The canonical member of a class has the smallest key (phi(E8), E1, E4,
// E1..E64) among its 192 images (engine/include/kubalto/engine/cube_symmetry.h). Each condition
// below holds for it and is tested at the step where it becomes decidable:
//
// (i) O(8). The group moves any cell c of O(8) to entry 8, so the
//     canonical member has images showing v = E(c) or 65 - v at entry 8;
//     with m = min(v, 65 - v) <= 32, phi(E8) <= phi(m), so E8 <= 32 and
//     with "central" (phi = 32 - v) m <= E8: v <= E8 or v >= 65 - E8;
//     with "extreme" (phi = v) E8 <= m: E8 <= v <= 65 - E8. Non-strict:
//     m = E8 on entry 8 itself and on any cell holding 65 - E8, which is
//     common (a strict test loses those classes; the soundness test
//     samples them). Every cell of O(8) is tested as soon as it is known:
//     with "central" through a bitset of allowed values (in the masks and
//     at placement), with "extreme" as the limits of its value, so the
//     interval of the step that fixes it shrinks.
// (ii) E1 <= 32. A symmetry keeps entry 8 and swaps entries 1 and 64
//     (checked by a test), and E1 + E64 = 65 on every cube (the forms of
//     the two cells add up to 65, also checked), so the image under it has
//     the same phi(E8) and E1' = 65 - E1: the canonical member has
//     E1 <= 65 - E1. E1 = 32.5 cannot occur, so E1 = 32 must stay (a strict
//     E1 < 32 loses classes; the soundness test samples forms with E1 =
//     32). Entry 1 is free at step 5: the upper end of its interval.
// (iii) E4 <= E49. A symmetry keeps entries 8 and 1 and swaps entries 4
//     and 49 (checked by a test): same phi(E8) and E1, E4' = E49, so the
//     canonical member has E4 <= E49. Distinct cells hold distinct values,
//     so the strict and the non-strict test keep the same cubes. E4 and E49
//     are derived at step 5 (from entry 1), but their difference is an
//     affine form of the first five free cells: it is tested at step 4 as
//     one more bound on entry 15's interval, a step before either value is
//     known.
// At a complete cube the canonical form of all 192 images is computed and
// the cube is reported only when it is that form: this settles what the
// three conditions leave (ties of phi(E8) through 65 - E8 on O(8)).
//
// Each step's interval comes from its rows (the cells it derives and the
// condition): a row (n + a x) / d with the other terms known bounds x from
// both sides. Its candidates are walked upwards through 64-bit masks of
// the free values that x and every row with coefficient +-1 would take.
// Partial sums of deeper rows are computed only once a candidate of a step
// has placed its cells: most steps deep in the tree have none.
//
// Measured with `kubalto-search bench census` (complete censuses, one
// thread each, one process, best of 3 rounds; nodes, CPU s):
//   U = 56  central  search-order 12.4M  1.00   orbit-order 0.42M  0.023
//           extreme               14.8M  0.96               0.43M  0.023
//   U = 60  central              200M   12.8                2.51M  0.137
//           extreme              260M   13.0                2.55M  0.130
//   U = 62  central              705M   48.6                5.86M  0.347
//           extreme              934M   48.0                5.95M  0.307
//           (best of 2)
// The plain search takes 345M nodes and 18.8 s at U = 56: 820 times the
// nodes and CPU of this engine. Complete U = 69 censuses (`census --jobs
// 1`): 5.5 CPU s (central) and 6.2 (extreme), against 2,209 and 1,749 for
// the first engine; 68 classes each, the same after mapping one rule's
// classes through the other's canonical form. The cost grows about 1.5
// times per step of U.
//
// Tried and left out: a look-ahead from a step's candidate into the next
// step's interval and mask (as the first engine's level 4 looks at level
// 3). In the first order above, at steps 6, 7 and 8, it cut the nodes at
// U = 56 from 12.0M to 2.7M (central) but cost CPU: on the U = 69 slices
// 1.45 s became 1.83 s, since there half of the candidates go on anyway.
// Computing the deeper rows' partial sums only once a candidate has placed
// its cells (below) took the slices from 1.79 to 1.45 s.
//
// The grouped walk. In order a at U = 78 most of the CPU went to steps 6
// and 7 (every 97th unit: 7.9M candidates of step 6, entry 6, each placing
// its 3 cells and computing step 7's 11 rows, interval and masks, for 2.4M
// candidates of step 7). Step 7's rows are P + s (y + k x) with x, y the
// values of steps 6 and 7, s = +-1 and k = 0, 1 or -1, P known from step 5
// on: three groups of rows, each a function of one number w = y + k x.
// Once per candidate of step 5 (PrepareNext) each group gets the interval
// of w its rows allow and a bitset over it of the w for which all of them
// find their values free; the intervals narrow step 6's (two groups g, h
// leave a y only where d x <= hi_h - lo_g and d x >= lo_h - hi_g, d = k_h
// - k_g). Then a candidate x of step 6 is tested with three windows
// (NextHasCandidates) before it places anything, and step 7 takes its
// candidates from the same windows: only those of the pool as step 6 found
// it, so a candidate y still has to be free and its cells are checked as
// they are placed (the plain test of each value). Step 8 is projected the
// same way onto step 7 (intervals only, no bitsets), and each candidate of
// step 8 first tests step 9's interval and masks without placing its own
// cells (LastHasCandidates): nearly all fail there. Which step is paired is
// chosen per order (the one from step 5 on deriving most cells); the steps
// up to 4 are left as they were, so that the progress calls stay the same.
// The plain walk (OrbitWalk::kPlain) keeps the old tree, node for node; a
// test holds the two walks to the same progress calls and cubes.
//
// Besides: one bitset of free values, windows of v - x read reversed (a
// mirrored copy cost a read-modify-write per claim and release: 3 % more
// CPU); each step's pool copied at its start and restored by each
// candidate (the four words that hold values, up to U = 160) rather than
// released value by value;
// each step's rows listed by kind (coefficient +-1, the gap) so that the
// loops test no kind per row, the cells that take the gap placed first,
// and a step's masks stopped at the first row that leaves no candidate;
// the orders' rows prepared once, not per unit, and the search's buffers
// kept per thread (a unit that ends at once took 3.3 us, 0.5 now).
//
// Measured, complete U = 78 censuses (`census --bound 78 --jobs 1 --format
// jsonl`, the same output, seconds aside), the engine of commit 03cb469
// and this one as whole processes, one after the other, three rounds:
// 93.2 / 57.4, 84.7 / 56.4, 90.8 / 46.5 CPU s, best 84.7 / 46.5 (1.82
// times; the shared machine's load moves single runs by a fifth). Nodes of
// a sample of U = 78 (every 97th unit): 11.4M plain, 9.3M grouped (steps
// 6 and 7: 7.9M and 2.4M before, 5.8M and 2.2M). In one process (`bench
// census --bound 70 --orbit-order-only --rounds 2`): 3.0 against 6.0 CPU s
// for the plain walk (central), 3.3 against 6.0 (extreme). The gain shrinks
// with U: at U = 86 (every 1997th unit) 0.22 against 0.30 s, as steps 8 and
// 9, which keep their plain tests, take more of the time.
//
// Tried and left out for the grouped walk (CPU on samples of U = 78):
// pairing step 5 with step 4 as well (1 % more), step 8 with step 7 (15 %
// more: step 7's twelve claims leave step 8's bitsets stale, 0.6M of its
// candidates became 1.6M) or step 9 with step 8 (10 % more: made for 0.8M
// calls of step 8 to spare 0.4M of step 9); testing the paired step's
// candidates with masks made again after x's claims (no gain: 0.473
// against 0.457 s); testing all of a candidate's cells before claiming any
// (10 % more: no early end); ruling out at PrepareNext the w at which two
// cells of one group meet and the x at which two groups' cells do (a fifth
// fewer nodes of step 7, the same CPU); fewer words per group, fixed
// unrolled groups, the pool copied in a fixed 16 words or by a loop rather
// than memcpy (no gain or up to 5 % more). Other orders sharing order a's
// first four cells, hill-climbed on the grouped walk at U = 78, gained up
// to 13 % (8 12 22 14 15 1 7 6 47 20), but any other order changes the
// order of the classes in the output.
//
// The walk of order a's census. It walks that order, 8 12 22 14 15 1 7 6
// 47 20 (kWalkOrders), and reports in order a's order: the two share
// their first six cells, so the units and the progress calls (step 3) are
// the same, and the cubes found below each candidate of the progress step
// are held back and reported sorted by order a's free cells, the order in
// which order a's walk finds them (every step counts its values up). A
// few cubes wait at a time; the sort costs nothing measurable. The output
// is order a's byte for byte (complete U = 72, jsonl, seconds aside; the
// units, the progress calls and the cubes of both walks are tested
// against order a's plain walk). Complete U = 72, one run each: 6.50
// against 5.93 CPU s. Complete U = 76 (`census --jobs 1 --counts`), whole
// processes in turn, two pairs: 28.3 against 23.9 CPU s (median; 0.84).
// Complete U = 78 (`census --bound 78 --jobs 1 --format jsonl`), against
// the engine of commit 03cb469, whole processes in turn, three pairs:
// 68.1, 75.5 and 82.8 CPU s (min, median, max) against 41.1, 44.0 and
// 54.2, best against best 0.60, the pairs' ratios 0.50, 0.65 and 0.72;
// the same 58,503 lines, seconds aside. At small bounds order a's own walk
// is cheaper: complete U = 66 (`bench census --orbit-order-only`, one
// round) took 1.16 CPU s, order a's grouped walk 1.00 (central).
//
// Tried and left out after the walk above (CPU, complete U = 74 and the
// 8464 units of entry 8 = 25 at U = 78, one run each, noisy):
// hoisting step 8's group intervals into step 7's preparation (a few
// terms per group rather than a partial sum per row) together with
// bitsets made at step 6 that test step 8 for each candidate of step 7
// before it places anything: 12.39 against 12.30 s at U = 74, 1.40
// against 1.36 s on the slice. Testing step 6's candidates against step 7
// a window of 64 at a time (per value of step 7's group 0, the groups of
// slope -1 copied reversed) rather than one by one: 2.16 and 2.15 against
// 1.79 and 2.04 s on the slice; about 9 values of group 0 stand against
// 12 candidates per call of step 6, a third of which pass.
//
// Where a complete U = 78 spends its CPU (central; `census --bound 78
// --jobs 1 --counts --units` over the 8464 units of one entry 8, one run
// each): entry 8 = 20: 0.54 s, 25: 1.86, 27: 3.28, 29: 6.03, 30: 8.26, 31:
// 11.46, 32: 12.29, of about 44 s in all; at 32 rule (i) has no gap left.
// On every 7th unit of entries 8 = 31 and 32 (one round): 30.5M
// candidates of step 6, half of which find step 7's windows non-empty;
// 15.3M candidates of step 7, a third of which place all their cells (of
// the others, 42 % meet a value of step 6 or one of its cells, 47 %
// another cell of step 7, 10 % step 7's own value); 4.0M of step 8, 12K
// of step 9. Profile with the steps kept out of line: step 7's placing
// 16 %, NextHasCandidates 12 %, step 8's groups (PrepareNext at step 7)
// 11 %, step 6's placing 10 %, step 7's loop 10 %, step 7's bitsets 8 %,
// step 8's masks 6 %, LastHasCandidates and step 9's masks 9 %.
// At this point, whole processes in turn, three pairs (`census --bound
// 78 --jobs 1 --counts --quiet --output F` against the engine of commit
// 03cb469 with `--format jsonl --quiet --output F`):
// 38.9, 44.1 and 44.3 CPU s (min, median, max) against 68.4, 68.9 and
// 74.3, the pairs' ratios 0.56, 0.60 and 0.65.
//
// Tried and left out after that (every 7th unit of entries 8 = 30 .. 32
// at U = 78, central, in one process, best of 2 rounds, three runs each;
// this walk 3.49, 3.54 and 3.54 s): the paired step dropping the
// candidates the step before has just claimed before it prepares its rows
// and the next step's groups (a sixth of the calls of step 7 end there):
// 3.48, 3.48 and 3.54 s, within the noise. Preparing step 8's groups only
// at the first candidate of step 7 that places all its cells (two calls
// of step 7 in three have none): 3.68, 3.81 and 4.83 s, as the groups no
// longer narrow step 7 (its candidates: 21.1M rather than 15.3M on the
// sample above). Other walk orders: all 285 neighbours of the walk order
// (swaps among steps 4 .. 9, any other cell at one of steps 4 .. 8), on
// every 29th unit of entries 8 = 26, 29 and 32 (0.56 s for this walk):
// 137 fix no cube, 110 take more than 0.75 s, the best of the others
// 0.565 s, the same tree (a cell derived at the same step). Order a's own
// walk took 0.625 s there against 0.611 and 0.621 for this one in the same
// process: at high entries 8 the walk order gains nothing. Placing step
// 7's cells most likely to fail first (every 29th unit as above: entry 11
// fails 16 % of the times it is reached, entries 56, 60, 62 and 63 11 to
// 12 %, entries 2 and 3, placed first now, 4 %; a fifth fewer placements
// if the failures were independent), on every 7th unit of entries 8 =
// 30 .. 32: 3.46 to 4.56 s in six runs against 3.54 to 4.54 for this
// walk, alternating, the same within the noise.
//
// Compiler options, measured on this code and left out (`census --counts
// --bound 78 --jobs 1 --units 321632:330096`, entry 8 = 25, whole
// processes in turn, three rounds; the default build 1.75 to 1.86 s):
// -march=native 1.90 to 1.93 s; -funroll-loops 1.30 to 1.47 against 1.31
// to 1.68; link-time optimisation 1.26 to 1.59; profile-guided (trained
// on a complete U = 72 census) 1.21 to 1.60. On the complete U = 78
// census (jsonl) the profile-guided build took 38.8 to 50.2 CPU s against
// 40.7 to 53.0 for the default: no gain that outlasts the noise, and it
// would need a training run in every build. The default build against
// the engine of commit 03cb469 in the same rounds (complete U = 78, jsonl,
// five pairs, two of them with the machine's other runs stopped): 40.7 to
// 53.0 CPU s against 68.1 to 93.9, best against best 0.60, the pairs'
// ratios 0.49 to 0.66 (the same 58,503 lines, seconds aside). Side by
// side, the two started together on the machine's two cores, three
// rounds: 47.0, 41.7 and 47.5 CPU s against 77.1, 66.0 and 76.2 (0.61,
// 0.63 and 0.62), the same lines. Clang 14 (this file alone, the rest of
// the build as it is; entry 8 = 29 at U = 78, `--units 355488:363952`,
// whole processes in turn on one core, three rounds): 3.59 to 3.65 s
// against 3.70 to 3.76 for GCC 12, 3 % less, not worth a second compiler
// in every build.
//
// Counted and left untried, as the counts leave them little to gain (the
// 8464 units of entry 8 = 25 at U = 78): the last two steps taken together
// from their rows' intervals (is there an x of step 8 whose interval of
// step 9 is not empty, over the reals or the integers) would end 9 % of
// the 2.6M calls of step 8; the rest end on values taken, not on limits
// (of the 1.39M candidates of step 8 that test step 9, 27 % find its
// interval empty, 73 % its masks). Testing step 6's cells against the
// pool before NextHasCandidates would spare nothing: its 11.1M candidates
// all find their cells free (the masks have tested them), and 59 % find
// step 7's windows non-empty.
//
// Cost per node, then (U = 78, entry 8 = 31, `census --counts --bound 78
// --jobs 1 --units 372416:380880`, the build before each change and the
// build with it started side by side on two cores of an otherwise idle
// 15-core machine, three rounds, best against best; the same output):
// 5.38 s at the start. Each kept change, and its gain:
//   the snapshot as the four words that can change, copied in a fixed
//   loop rather than by a call for the whole bitset: 1 %;
//   step 8's group intervals hoisted (Rows::hoisted): made once per
//   value of step 5 and shifted by step 6's value, and step 8's partial
//   sums put off to ShareWithDeeperRows<7>: 3 %;
//   the entries of steps 4 .. 9 written only for a cube (FillDeepEntries):
//   each store to them made the compiler read the rows' lists again: 5 %;
//   the paired step's own rows summed only for the cells a candidate
//   places (Own): 2 %;
//   the pacer's clock read out of line (search_pacer.h): 2 %;
//   windows read by one double shift (Funnel): 1 %;
//   a mask's cells of coefficient -1 ANDed as rising windows and reversed
//   once, not each reversed: 1.5 %;
//   the bitsets' words read through a local Reader, so that a claim does
//   not make the compiler read their address and offset again: 0.5 %;
//   the gap not tested again at placement for cells a non-paired step's
//   masks have tested (gap_masked): 3.5 %;
//   a step of at most four cells, all masked, placed after comparing its
//   values with each other in registers (few_masked): 1 %;
//   at PrepareNext, the one w at which two cells of a group with opposite
//   signs meet taken out of the group's bitset: 1 %.
// 4.35 s in all, 0.81 of the start. Tried in the same way and left out:
// the bitsets' word as unsigned long long (which no int64_t aliases) and
// the node counts likewise (no change); step 9 projected onto step 8 as
// well, its group intervals hoisted and the mask's numerators computed
// as it reaches them (5.06 against 4.90 s); the pool saved at the first
// candidate that places rather than at the step's start (4.55 against
// 4.43); a paired step's cells all read before any is claimed (4.68
// against 4.43); each group's offset in NextHasCandidates computed once
// per x (4.70 against 4.39); Complete, FillDeepEntries and Flush out of
// line and cold (4.77 against 4.72). Compiler options on this code
// (4.42 to 4.51 s for the default): -O2 4.70 to 4.80, -funroll-loops
// 4.65 to 4.74, -fno-tree-vectorize 4.51 to 4.60, -march=x86-64-v3 4.53
// to 4.60, loops and jumps aligned to 32 4.46 to 4.52; on the engine
// before these changes -march=native 6.02 against 5.42, link-time
// optimisation 5.51, profile-guided (trained on a complete U = 70) 5.41.
// Weighed and not built: every cell pairs with another at a distance of
// D = 65 - 2 E1 or D' = 65 - 2 E22 (E8 and E57, E7 and E58, ...), and the
// 40 cells of steps 6 .. 9 form ten fours, each a function of one w; a
// bitset of the pairs free would save a window per pair in the masks, but
// making it at each step costs about as many. Also left out: the x of
// step 6 at which two cells of different groups with the same sign meet
// (for every y) ruled out at PrepareNext, 6 % fewer candidates of step 6
// and 10 % fewer of step 7 but 4.71 against 4.33 s; each paired cell
// placed as its partial sum and its group's w made once per candidate
// (4.52 against 4.32 s); the neighbours of the walk order (as above, on
// every 29th unit of entries 8 = 26, 29 and 32: the best 0.331 against
// 0.332 s for this one, the same tree).
//
// The complete U = 78 census (`census --bound 78 --jobs 1 --format jsonl
// --quiet --output F`) against the engine of commit 03cb469, the two
// started side by side on two cores of the idle machine, three rounds:
// 23.40, 24.06 and 23.53 CPU s against 47.70, 47.95 and 47.45, pair by
// pair 0.491, 0.502 and 0.496, best against best 0.493 (the same 58,503
// lines, seconds aside). The build before
// these changes, in six such pairs: 28.3 to 29.6 s against 47.3 to 48.7
// (0.60 to 0.61).
#include "kubalto/engine/orbit_census.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <vector>

#include "search_pacer.h"

namespace kubalto {
namespace {

constexpr int kSteps = kFreeCellCount;
constexpr int kMaxRows = 64;  // 54 derived cells and one condition
constexpr int64_t kNoLimit = int64_t{1} << 40;
constexpr int kEntry8Cell = 7;
constexpr int kEntry1Cell = 0;
constexpr int kEntry4Cell = 3;
constexpr int kEntry49Cell = 48;
// The step whose candidates are the run's progress calls.
constexpr int kProgressStep = 3;
constexpr int kNodesPerClockRead = 4096;

// clang-format off
constexpr std::array<std::array<int, kFreeCellCount>, kOrbitOrderChoices.size()> kOrbitOrders = {{
    {8, 12, 22, 14, 15, 1, 6, 7, 19, 20},  // a
    {8, 1, 12, 22, 14, 15, 7, 6, 19, 20},  // b
}};
// The orders the census of each named order walks: order a's census walks
// 8 12 22 14 15 1 7 6 47 20 (see above) and reports its classes in order
// a's order.
constexpr std::array<std::array<int, kFreeCellCount>, kOrbitOrderChoices.size()> kWalkOrders = {{
    {8, 12, 22, 14, 15, 1, 7, 6, 47, 20},  // a
    {8, 1, 12, 22, 14, 15, 7, 6, 19, 20},  // b
}};
// clang-format on

constexpr int64_t FloorOf(int64_t a, int64_t b) {  // b > 0
  return a / b - ((a % b != 0) && (a < 0));
}
constexpr int64_t CeilOf(int64_t a, int64_t b) { return -FloorOf(-a, b); }

constexpr uint64_t Reversed(uint64_t x) {
  x = __builtin_bswap64(x);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
  x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
  return ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
}

// Bits shift .. shift + 63 of the 128 bits high:low, shift < 64: one
// double shift (shrd) rather than two shifts and an or.
inline uint64_t Funnel(uint64_t low, uint64_t high, unsigned shift) {
  const unsigned __int128 both = (static_cast<unsigned __int128>(high) << 64) | low;
  return static_cast<uint64_t>(both >> shift);
}

// The values low..high as a bitset of free ones, so that the values a row
// v0 + x or v0 - x takes over 64 consecutive x are one 64-bit window (the
// second reversed). kMargin taken bits lie on either side: a window starts
// at a value inside the range (the step's interval sees to that) and
// reaches at most 63 values beyond it, either way.
class ValueSet {
 public:
  static constexpr int64_t kMargin = 64;

  // The words that hold values when the range fits in kSnapshotWords
  // words after the margin's: all a snapshot needs to keep.
  static constexpr size_t kSnapshotWords = 4;

  void Init(int64_t low, int64_t high, bool free) {
    low_ = low;
    high_ = high;
    const auto words = static_cast<size_t>((high - low + 1 + 2 * kMargin) / 64 + 2);
    bits_.assign(std::max(words, kSnapshotWords + 1), 0);
    SetRange(low, high, free);
  }
  bool Taken(int64_t v) const {
    const auto i = static_cast<uint64_t>(v - low_ + kMargin);
    return ((bits_[i >> 6] >> (i & 63)) & 1) == 0;
  }
  void Take(int64_t v) {
    const auto i = static_cast<uint64_t>(v - low_ + kMargin);
    bits_[i >> 6] &= ~(uint64_t{1} << (i & 63));
  }
  void Free(int64_t v) {
    const auto i = static_cast<uint64_t>(v - low_ + kMargin);
    bits_[i >> 6] |= uint64_t{1} << (i & 63);
  }
  // Sets the values a..b (within the range) a word at a time.
  void SetRange(int64_t a, int64_t b, bool free) {
    const int64_t last = b - low_ + kMargin;
    for (int64_t i = a - low_ + kMargin; i <= last; i = (i | 63) + 1) {
      const auto from = static_cast<unsigned>(i & 63);
      const auto to = static_cast<unsigned>(std::min<int64_t>(63, last - (i & ~int64_t{63})));
      const uint64_t span = (to == 63 ? ~uint64_t{0} : (uint64_t{2} << to) - 1) >> from << from;
      uint64_t& word = bits_[static_cast<size_t>(i >> 6)];
      word = free ? word | span : word & ~span;
    }
  }
  // The bitset's words and the offset of its values, for a loop to hold
  // in registers: a store to a word may alias the members' int64_t,
  // which the compiler would then read again after every claim.
  struct Reader {
    const uint64_t* words;
    int64_t offset;
    size_t size;  // words, for the checks of a debug build
    bool Taken(int64_t v) const {
      const auto i = static_cast<uint64_t>(v + offset);
      assert((i >> 6) < size);
      return ((words[i >> 6] >> (i & 63)) & 1) == 0;
    }
    // Bit i: v + i is free.
    uint64_t Up(int64_t v) const {
      const auto at = static_cast<uint64_t>(v + offset);
      assert(v + offset >= 0 && (at >> 6) + 1 < size);
      return Funnel(words[at >> 6], words[(at >> 6) + 1], at & 63);
    }
  };
  struct View : Reader {
    uint64_t* writable;
    void Take(int64_t v) const {
      const auto i = static_cast<uint64_t>(v + offset);
      writable[i >> 6] &= ~(uint64_t{1} << (i & 63));
    }
  };
  Reader reader() const { return {bits_.data(), kMargin - low_, bits_.size()}; }
  View view() { return {{bits_.data(), kMargin - low_, bits_.size()}, bits_.data()}; }

  // Whether every value lies in the words a snapshot keeps.
  bool Snapshots() const {
    return high_ - low_ + 1 + kMargin <= static_cast<int64_t>((kSnapshotWords + 1) * 64);
  }
  // The words that can change, to or from kSnapshotWords words: a fixed
  // copy of a few words, where a call to copy the whole bitset cost more
  // than the search between two of them.
  void Save(uint64_t* to) const {
    for (size_t i = 0; i < kSnapshotWords; ++i) to[i] = bits_[i + 1];
  }
  void Restore(const uint64_t* from) {
    for (size_t i = 0; i < kSnapshotWords; ++i) bits_[i + 1] = from[i];
  }
  // Bit i: v + i is free. Bit i of the values v - i is bit 63 - i of
  // Up(v - 63): the masks AND such windows of several cells first and
  // reverse once. (A second bitset kept mirrored would need no reversal,
  // but every claim and release would write both.)
  uint64_t Up(int64_t v) const { return reader().Up(v); }

 private:
  int64_t low_ = 0, high_ = 0;
  std::vector<uint64_t> bits_;
};

// The rows of a search: every derived cell and the condition E4 - E49 <= 0,
// by step (the cells of a step first, then its conditions), each with its
// coefficients by step laid out so that one step's run over all rows is
// contiguous.
//
// A step t may be grouped: each of its rows with coefficient s = +-1 for
// step t's value y, denominator 1 and a for step t - 1's value x is P +
// s (y + k x) with k = a s, so that with the steps before t - 1 known it
// depends on the one number w = y + k x. The rows of one k form a group,
// with one interval of w for all of them; group 0 has k = 0 and also holds
// y's own limits. Rows that fit no group (a larger coefficient, a
// denominator, the condition) are loose: they bound y one by one. A
// grouped step is projected (its groups narrow step t - 1's interval to
// the x that leave it some y) and may be paired as well (each group also
// keeps a bitset over w of the values its cells find free, so that
// step t - 1 tests each x for a y with a few windows before it places
// anything); see Step.
struct Rows {
  static constexpr int kMaxGroups = 6;

  std::array<int, kSteps> free_cell{};
  std::array<int, kSteps + 1> begin{};  // rows of step s: begin[s] .. begin[s + 1]
  std::array<int, kSteps> cells_end{};  // cells of step s: begin[s] .. cells_end[s]
  int count = 0;
  std::array<int, kMaxRows> cell{};  // -1: a condition
  std::array<int64_t, kMaxRows> denominator{}, constant{};
  int64_t coef[kSteps][kMaxRows] = {};
  // A cell whose value a window of the free values can test: denominator
  // 1 and coefficient +-1 for its own step.
  std::array<bool, kMaxRows> masked{};
  std::array<bool, kSteps> integral{};  // every cell of the step has denominator 1

  std::array<bool, kSteps> projected{}, paired{};
  // A projected step t whose every group's rows share one coefficient m
  // of step t - 2's value as well (times their own sign, 0 in group 0):
  // each group's interval is then made once per value of step t - 3, from
  // the rows' partial sums before step t - 2, and only shifted by -m x for
  // each value x of step t - 2 (see HoistGroups).
  std::array<bool, kSteps> hoisted{};
  std::array<std::array<int64_t, kMaxGroups>, kSteps> hoist_slope{};
  std::array<int, kSteps> groups{};
  std::array<std::array<int64_t, kMaxGroups>, kSteps> slope{};
  // grouped[group_begin[t][g] .. group_begin[t][g + 1]]: the rows of group
  // g of step t; group_begin[t][groups[t]] .. loose_end[t]: its loose rows.
  std::array<int, kMaxRows> grouped{};
  std::array<std::array<int, kMaxGroups + 1>, kSteps> group_begin{};
  std::array<int, kSteps> loose_end{};
  // Pairs of groups g, h of a step, with d = k_h - k_g > 0.
  struct Meet {
    int g, h;
    int64_t d;
  };
  std::vector<Meet> meets;
  std::array<int, kSteps + 1> meets_at{};

  Rows(const FillOrder& order, uint32_t projected_steps, uint32_t paired_steps) {
    struct Row {
      int cell;
      AffineForm form;
    };
    std::vector<Row> rows;
    for (int c = 0; c < 64; ++c) {
      if (std::find(order.free_cells.begin(), order.free_cells.end(), c) == order.free_cells.end())
        rows.push_back({c, order.cell_form[static_cast<size_t>(c)]});
    }
    rows.push_back({-1, order.Difference(kEntry4Cell, kEntry49Cell)});
    // By step, cells before conditions, larger coefficients first.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      const int sa = a.form.step(), sb = b.form.step();
      if (sa != sb) return sa < sb;
      if ((a.cell < 0) != (b.cell < 0)) return a.cell >= 0;
      return std::abs(a.form.coef[static_cast<size_t>(sa)]) >
             std::abs(b.form.coef[static_cast<size_t>(sb)]);
    });
    assert(rows.size() <= kMaxRows);
    free_cell = order.free_cells;
    count = static_cast<int>(rows.size());
    int r = 0;
    for (int s = 0; s < kSteps; ++s) {
      begin[static_cast<size_t>(s)] = r;
      while (r < count && rows[static_cast<size_t>(r)].form.step() == s &&
             rows[static_cast<size_t>(r)].cell >= 0)
        ++r;
      cells_end[static_cast<size_t>(s)] = r;
      while (r < count && rows[static_cast<size_t>(r)].form.step() == s) ++r;
    }
    begin[kSteps] = r;
    assert(r == count && rows.front().form.step() >= 1);
    for (size_t i = 0; i < rows.size(); ++i) {
      cell[i] = rows[i].cell;
      denominator[i] = rows[i].form.denominator;
      constant[i] = rows[i].form.constant;
      for (size_t s = 0; s < kSteps; ++s) coef[s][i] = rows[i].form.coef[s];
      const int64_t own = rows[i].form.coef[static_cast<size_t>(rows[i].form.step())];
      masked[i] = cell[i] >= 0 && denominator[i] == 1 && (own == 1 || own == -1);
    }
    for (size_t t = 0; t < kSteps; ++t) {
      integral[t] = std::all_of(denominator.begin() + begin[t], denominator.begin() + cells_end[t],
                                [](int64_t d) { return d == 1; });
    }
    int at = 0;
    for (size_t t = 0; t < kSteps; ++t) {
      // Never step 1 or 2: entry 8's value sets every limit, and a unit
      // fixes step 2.
      paired[t] = t >= 3 && ((paired_steps >> t) & 1) != 0;
      projected[t] = paired[t] || (t >= 3 && ((projected_steps >> t) & 1) != 0);
      meets_at[t] = static_cast<int>(meets.size());
      if (!projected[t]) continue;
      groups[t] = 1;  // k = 0
      std::array<int, kMaxRows> group_of{};
      for (int i = begin[t]; i < begin[t + 1]; ++i) {
        const auto row = static_cast<size_t>(i);
        group_of[row] = -1;
        if (!masked[row]) continue;
        const int64_t k = coef[t - 1][row] * coef[t][row];
        int g = 0;
        while (g < groups[t] && slope[t][static_cast<size_t>(g)] != k) ++g;
        if (g == groups[t]) {
          if (g == kMaxGroups) continue;
          slope[t][static_cast<size_t>(g)] = k;
          ++groups[t];
        }
        group_of[row] = g;
      }
      for (int g = 0; g <= groups[t]; ++g) {
        group_begin[t][static_cast<size_t>(g)] = at;
        for (int i = begin[t]; i < begin[t + 1]; ++i)
          if (group_of[static_cast<size_t>(i)] == (g < groups[t] ? g : -1))
            grouped[static_cast<size_t>(at++)] = i;
      }
      loose_end[t] = at;
      for (int g = 0; g < groups[t]; ++g) {
        for (int h = g + 1; h < groups[t]; ++h) {
          const int64_t kg = slope[t][static_cast<size_t>(g)],
                        kh = slope[t][static_cast<size_t>(h)];
          meets.push_back(kh > kg ? Meet{g, h, kh - kg} : Meet{h, g, kg - kh});
        }
      }
    }
    meets_at[kSteps] = static_cast<int>(meets.size());
    // From step 4 on, so that step t - 2's partial sums come from
    // ShareWithDeeperRows (steps 1 and up) with the unit's steps known.
    for (size_t t = 4; t < kSteps; ++t) {
      hoisted[t] = projected[t] && !paired[t] && !has_loose(static_cast<int>(t));
      for (size_t g = 0; g < static_cast<size_t>(groups[t]) && hoisted[t]; ++g) {
        const int first = group_begin[t][g], end = group_begin[t][g + 1];
        const auto second = [&](int i) {
          const auto r = static_cast<size_t>(grouped[static_cast<size_t>(i)]);
          return coef[t - 2][r] * coef[t][r];
        };
        // Group 0 holds y's own limits too, which no value shifts.
        hoist_slope[t][g] = first < end ? second(first) : 0;
        if (g == 0 && hoist_slope[t][g] != 0) hoisted[t] = false;
        for (int i = first; i < end; ++i)
          if (second(i) != hoist_slope[t][g]) hoisted[t] = false;
      }
    }
  }

  bool has_loose(int t) const {
    return group_begin[static_cast<size_t>(t)]
                      [static_cast<size_t>(groups[static_cast<size_t>(t)])] !=
           loose_end[static_cast<size_t>(t)];
  }
};

// A rule's view of the rows: the cells the gap of rule (i) applies to
// ("central": they take most values), and each step's rows by kind, so
// that the loops over them take no branch per row. Built once per order
// and rule.
struct RuleRows {
  std::array<bool, kMaxRows> gap_row{};
  std::array<bool, kSteps> free_gap{};
  // Masked cells: with the gap and coefficient +1, -1, without it +1, -1.
  std::array<uint8_t, kMaxRows> mask_rows{};
  std::array<std::array<int, 5>, kSteps> mask_at{};
  // Rows, for the bounds: coefficient +1, -1, the others.
  std::array<uint8_t, kMaxRows> bound_rows{};
  std::array<std::array<int, 4>, kSteps> bound_at{};
  // Cells in the order they are placed: with the gap (they fail most
  // often), then the others.
  std::array<uint8_t, kMaxRows> place_rows{};
  std::array<std::array<int, 3>, kSteps> place_at{};
  std::array<bool, kSteps> gap_masked{};  // every cell of the step with the gap is masked
  // Every cell of the step is masked, and there are at most kFewCells.
  static constexpr int kFewCells = 4;
  std::array<bool, kSteps> few_masked{};
  // Each group's cells: coefficient +1 without and with the gap, -1
  // without and with it.
  std::array<uint8_t, kMaxRows> group_rows{};
  std::array<std::array<std::array<int, 5>, Rows::kMaxGroups>, kSteps> group_at{};

  RuleRows(const Rows& rows, CanonicalRule rule) {
    const uint64_t orbit = Symmetry().entry8_orbit_mask;
    const bool central = rule == CanonicalRule::kCentral;
    const auto in_gap = [&](int c) { return central && c >= 0 && ((orbit >> c) & 1) != 0; };
    for (int r = 0; r < rows.count; ++r)
      gap_row[static_cast<size_t>(r)] = in_gap(rows.cell[static_cast<size_t>(r)]);
    for (size_t t = 1; t < kSteps; ++t) free_gap[t] = in_gap(rows.free_cell[t]);
    // Lists the rows first..end of step t that `kind_of` puts in each kind
    // 0 .. K - 1, with the start of each kind and the end in at.
    const auto list = [](std::array<uint8_t, kMaxRows>& into, int& listed, auto& at, int kinds,
                         int first, int end, auto row_of, auto kind_of) {
      for (int kind = 0; kind < kinds; ++kind) {
        at[static_cast<size_t>(kind)] = listed;
        for (int i = first; i < end; ++i) {
          const int r = row_of(i);
          if (kind_of(r) == kind) into[static_cast<size_t>(listed++)] = static_cast<uint8_t>(r);
        }
      }
      at[static_cast<size_t>(kinds)] = listed;
    };
    const auto itself = [](int i) { return i; };
    int masks = 0, bounds = 0, places = 0, groups = 0;
    for (size_t t = 0; t < kSteps; ++t) {
      const auto plus = [&](int r) { return rows.coef[t][static_cast<size_t>(r)] == 1; };
      const auto minus = [&](int r) { return rows.coef[t][static_cast<size_t>(r)] == -1; };
      const auto gap = [&](int r) { return gap_row[static_cast<size_t>(r)]; };
      list(mask_rows, masks, mask_at[t], 4, rows.begin[t], rows.cells_end[t], itself, [&](int r) {
        if (!rows.masked[static_cast<size_t>(r)]) return -1;
        return (gap(r) ? 0 : 2) + (plus(r) ? 0 : 1);
      });
      list(bound_rows, bounds, bound_at[t], 3, rows.begin[t], rows.begin[t + 1], itself,
           [&](int r) { return plus(r)    ? 0
                               : minus(r) ? 1
                                          : 2; });
      list(place_rows, places, place_at[t], 2, rows.begin[t], rows.cells_end[t], itself,
           [&](int r) { return gap(r) ? 0 : 1; });
      gap_masked[t] = true;
      few_masked[t] = rows.cells_end[t] - rows.begin[t] <= kFewCells;
      for (int r = rows.begin[t]; r < rows.cells_end[t]; ++r) {
        if (gap(r) && !rows.masked[static_cast<size_t>(r)]) gap_masked[t] = false;
        if (!rows.masked[static_cast<size_t>(r)]) few_masked[t] = false;
      }
      for (int g = 0; g < rows.groups[t]; ++g) {
        list(
            group_rows, groups, group_at[t][static_cast<size_t>(g)], 4,
            rows.group_begin[t][static_cast<size_t>(g)],
            rows.group_begin[t][static_cast<size_t>(g) + 1],
            [&](int i) { return rows.grouped[static_cast<size_t>(i)]; },
            [&](int r) { return (plus(r) ? 0 : 2) + (gap(r) ? 1 : 0); });
      }
    }
  }
};

// The steps that are projected and paired (see Rows): the step from 5 on
// (after the progress step, whose candidates must all be visited, and
// the one after it) that derives the most cells is paired, and the step
// after it projected. In order a: 7 (11 cells) and 8.
struct Grouping {
  uint32_t projected = 0, paired = 0;
  bool look_ahead = false;  // LastHasCandidates
};
Grouping GroupingOf(const FillOrder& order) {
  int best = kProgressStep + 2;
  std::ptrdiff_t most = -1;
  for (int t = best; t + 1 < kSteps; ++t) {
    const auto cells = std::count(order.step_of_cell.begin(), order.step_of_cell.end(), t);
    if (cells > most) {
      most = cells;
      best = t;
    }
  }
  return {uint32_t{1} << (best + 1), uint32_t{1} << best, true};
}

// An order made ready for searching: its rows, and their view under each
// rule.
struct PreparedOrder {
  Rows rows;
  std::array<RuleRows, 2> by_rule;  // central, extreme

  bool look_ahead;
  // Walking another order than the one whose order of cubes it reports:
  // the cells whose values, in turn, sort the cubes found below each
  // candidate of the progress step (see Flush).
  bool sorted = false;
  std::array<int, kSteps> report_cells{};

  PreparedOrder(const FillOrder& order, Grouping grouping)
      : rows(order, grouping.projected, grouping.paired),
        by_rule{RuleRows(rows, CanonicalRule::kCentral), RuleRows(rows, CanonicalRule::kExtreme)},
        look_ahead(grouping.look_ahead) {}
  PreparedOrder(const FillOrder& order, OrbitWalk walk)
      : PreparedOrder(order, walk == OrbitWalk::kGrouped ? GroupingOf(order) : Grouping{}) {}
  // Walks `walk` grouped and reports in the order of `report`, which must
  // share its free cells up to the progress step.
  PreparedOrder(const FillOrder& walk, const FillOrder& report)
      : PreparedOrder(walk, OrbitWalk::kGrouped) {
    assert(std::equal(walk.free_cells.begin(), walk.free_cells.begin() + kProgressStep + 1,
                      report.free_cells.begin()));
    sorted = walk.free_cells != report.free_cells;
    report_cells = report.free_cells;
  }
};

// What a search allocates, kept per thread for the next: a census runs
// hundreds of thousands of units, most of them over in a microsecond, and
// allocating afresh for each took half of that.
struct Workspace {
  ValueSet pool, allowed;
  std::vector<uint64_t> group_bits, snapshots;
  // Cubes found and not yet reported (see Flush), by their sort key.
  std::vector<std::pair<std::array<int32_t, kSteps>, PathEntries>> found;
};

Workspace& ThreadWorkspace() {
  thread_local Workspace workspace;
  return workspace;
}

class OrbitSearch {
 public:
  OrbitSearch(SearchState& state, SearchCallouts& callouts, const PreparedOrder& prepared,
              std::span<const int64_t> fixed, CanonicalRule rule, Workspace& workspace)
      : s_(state),
        callouts_(callouts),
        rows_(prepared.rows),
        rule_(rule),
        lists_(prepared.by_rule[rule == CanonicalRule::kCentral ? 0 : 1]),
        look_ahead_(prepared.look_ahead),
        sorted_(prepared.sorted),
        report_cells_(prepared.report_cells),
        low_(int64_t{state.lower_limit} + 1),
        high_(int64_t{state.upper_limit} - 1),
        fixed_count_(static_cast<int>(fixed.size())),
        pool_(workspace.pool),
        allowed_(workspace.allowed),
        group_bits_(workspace.group_bits),
        snapshots_(workspace.snapshots),
        found_(workspace.found),
        pacer_(callouts, kNodesPerClockRead) {
    assert(rows_.free_cell[0] == kEntry8Cell && fixed.size() <= kSteps);
    std::copy(fixed.begin(), fixed.end(), fixed_.begin());
    pool_.Init(low_, high_, true);
    allowed_.Init(low_, high_, true);
    std::copy(rows_.constant.begin(), rows_.constant.begin() + rows_.count, partial_[0]);
    // A group's bitset spans its values of w, at most the range, between
    // a word of zeros on either side (see GroupWindow).
    group_words_ = static_cast<size_t>((high_ - low_ + 1) / 64 + 3);
    size_t words = 0;
    for (size_t t = 0; t < kSteps; ++t) {
      group_bits_at_[t] = words;
      if (rows_.paired[t]) words += static_cast<size_t>(rows_.groups[t]) * group_words_;
    }
    group_bits_.resize(words);  // each word is written before it is read
    found_.clear();
    snapshots_on_ = pool_.Snapshots();
    if (snapshots_on_) snapshots_.resize(kSteps * ValueSet::kSnapshotWords);
    SetLimits(32);
  }

  void Run(OrbitCensusCounters* counters) {
    Step<0>();
    if (counters == nullptr) return;
    for (size_t k = 0; k < kSteps; ++k) {
      counters->nodes += nodes_[k];
      counters->nodes_by_step[k] += nodes_[k];
    }
  }

 private:
  // The inclusive limits of every cell's value for entry 8 = e8 (rules (i)
  // with "extreme" and (ii)), as the free cells' intervals and the rows'
  // limits times their denominators.
  void SetLimits(int64_t e8) {
    const uint64_t orbit = Symmetry().entry8_orbit_mask;
    const auto limits = [&](int c, int64_t& lo, int64_t& hi) {
      lo = low_;
      hi = high_;
      if (c == kEntry8Cell) hi = std::min<int64_t>(hi, 32);
      if (c == kEntry1Cell) hi = std::min<int64_t>(hi, 32);  // (ii)
      if (rule_ == CanonicalRule::kExtreme && c != kEntry8Cell && ((orbit >> c) & 1) != 0) {
        lo = std::max(lo, e8);  // (i), extreme
        hi = std::min(hi, 65 - e8);
      }
    };
    for (size_t k = 0; k < kSteps; ++k) limits(rows_.free_cell[k], free_lo_[k], free_hi_[k]);
    for (size_t r = 0; r < static_cast<size_t>(rows_.count); ++r) {
      const int64_t d = rows_.denominator[r];
      if (rows_.cell[r] < 0) {
        lo_num_[r] = -kNoLimit;  // (iii): E4 - E49 <= 0
        hi_num_[r] = 0;
        continue;
      }
      int64_t lo, hi;
      limits(rows_.cell[r], lo, hi);
      lo_num_[r] = lo * d;
      hi_num_[r] = hi * d;
    }
  }

  // Rule (i) with "central" for entry 8 = e8: a cell of O(8) holds no value
  // strictly between e8 and 65 - e8.
  void SetGap(int64_t e8) {
    if (rule_ != CanonicalRule::kCentral) return;
    allowed_.SetRange(low_, high_, true);
    allowed_.SetRange(e8 + 1, 64 - e8, false);
  }

  void Claim(int64_t v) { pool_.Take(v); }
  void Release(int64_t v) { pool_.Free(v); }
  uint64_t* Snapshot(int step) {
    return snapshots_.data() + static_cast<size_t>(step) * ValueSet::kSnapshotWords;
  }

  // Narrows lo..hi, the interval of y, to the values that keep row r, (n +
  // a y) / d, within its limits.
  [[gnu::always_inline]] void Bound(size_t r, int64_t a, int64_t n, int64_t& lo,
                                    int64_t& hi) const {
    const int64_t lower = lo_num_[r] - n;
    const int64_t upper = hi_num_[r] - n;
    if (a == 1) {
      lo = std::max(lo, lower);
      hi = std::min(hi, upper);
    } else if (a == -1) {
      lo = std::max(lo, -upper);
      hi = std::min(hi, -lower);
    } else if (a > 0) {
      lo = std::max(lo, CeilOf(lower, a));
      hi = std::min(hi, FloorOf(upper, a));
    } else {
      lo = std::max(lo, CeilOf(-upper, -a));
      hi = std::min(hi, FloorOf(-lower, -a));
    }
  }

  // The interval of the free value of step T that keeps every row of the
  // step within its limits, the rows' numerators for it being n[r] + coef *
  // y; false when it is empty.
  template <int T>
  bool RowInterval(const int64_t* n, int64_t& lo, int64_t& hi) const {
    lo = free_lo_[T];
    hi = free_hi_[T];
    const std::array<int, 4>& at = lists_.bound_at[T];
    for (int i = at[0]; i < at[1]; ++i) {
      const size_t r = lists_.bound_rows[i];
      lo = std::max(lo, lo_num_[r] - n[r]);
      hi = std::min(hi, hi_num_[r] - n[r]);
    }
    for (int i = at[1]; i < at[2]; ++i) {
      const size_t r = lists_.bound_rows[i];
      lo = std::max(lo, n[r] - hi_num_[r]);
      hi = std::min(hi, n[r] - lo_num_[r]);
    }
    for (int i = at[2]; i < at[3]; ++i) {
      const size_t r = lists_.bound_rows[i];
      Bound(r, rows_.coef[T][r], n[r], lo, hi);
    }
    return lo <= hi;
  }

  // Bit i set when base + i is free (and allowed, for a cell of O(8)) and
  // every masked cell of step T finds its value n[r] +- (base + i) free
  // (and allowed) too. Deep in the tree most values are taken and two or
  // three cells leave no candidate: it stops there.
  template <int T>
  uint64_t RowMask(const int64_t* n, int64_t base) const {
    const ValueSet::Reader pool = pool_.reader(), allowed = allowed_.reader();
    uint64_t m = pool.Up(base);
    if (lists_.free_gap[T]) m &= allowed.Up(base);
    const std::array<int, 5>& at = lists_.mask_at[T];
    for (int i = at[0]; i < at[1] && m != 0; ++i) {
      const int64_t v = n[lists_.mask_rows[i]] + base;
      m &= pool.Up(v) & allowed.Up(v);
    }
    for (int i = at[2]; i < at[3] && m != 0; ++i) m &= pool.Up(n[lists_.mask_rows[i]] + base);
    if (at[1] == at[2] && at[3] == at[4]) return m;
    // The cells n - x: their values fall as x rises, so the mask is
    // reversed once, its windows taken rising from n - base - 63, and
    // reversed back.
    m = Reversed(m);
    for (int i = at[1]; i < at[2] && m != 0; ++i) {
      const int64_t v = n[lists_.mask_rows[i]] - base - 63;
      m &= pool.Up(v) & allowed.Up(v);
    }
    for (int i = at[3]; i < at[4] && m != 0; ++i) m &= pool.Up(n[lists_.mask_rows[i]] - base - 63);
    return Reversed(m);
  }

  // The interval of step S's candidates; false when it is empty. A
  // projected step has it from its groups (which hold its own limits and
  // a unit's fixed value) and its loose rows: a few groups rather than every
  // row.
  template <int S>
  bool Interval(int64_t& lo, int64_t& hi) const {
    if constexpr (S >= 1) {
      if (rows_.projected[S]) {
        const int64_t x = value_[S - 1];
        lo = -kNoLimit;
        hi = kNoLimit;
        for (int g = 0; g < rows_.groups[S]; ++g) {
          lo = std::max(lo, group_lo_[S][g] - rows_.slope[S][g] * x);
          hi = std::min(hi, group_hi_[S][g] - rows_.slope[S][g] * x);
        }
        for (int i = rows_.group_begin[S][rows_.groups[S]]; i < rows_.loose_end[S]; ++i) {
          const auto r = static_cast<size_t>(rows_.grouped[static_cast<size_t>(i)]);
          Bound(r, rows_.coef[S][r], partial_[S][r], lo, hi);
        }
        return lo <= hi;
      }
    }
    if (!RowInterval<S>(partial_[S], lo, hi)) return false;
    if (S < fixed_count_) {
      lo = std::max(lo, fixed_[S]);
      hi = std::min(hi, fixed_[S]);
    }
    return lo <= hi;
  }

  // Step T = S + 1 grouped, with the steps up to S - 1 known: each group's
  // interval of w, the intersection of its rows' (and for group 0, y's own
  // limits). Narrows lo..hi, step S's interval, to the x that leave some y
  // in all of them (two groups g, h with d = k_h - k_g > 0 meet where d x
  // <= hi_h - lo_g and d x >= lo_h - hi_g); false when none is left. For a
  // paired step, also each group's bitset over w: bit set when all its
  // masked cells find their values free (and allowed), and for group 0 y
  // too, in the pool as it is now, before any x claims its values.
  template <int S>
  bool PrepareNext(int64_t& lo, int64_t& hi) {
    constexpr int T = S + 1;
    const int groups = rows_.groups[T];
    if (rows_.hoisted[T]) {
      // The intervals HoistGroups made before step S - 1, shifted by its
      // value; the rows' partial sums wait for a candidate of step S
      // that places all its cells (ShareWithDeeperRows).
      const int64_t x = value_[S - 1];
      for (int g = 0; g < groups; ++g) {
        group_lo_[T][g] = hoist_lo_[T][g] - rows_.hoist_slope[T][g] * x;
        group_hi_[T][g] = hoist_hi_[T][g] - rows_.hoist_slope[T][g] * x;
        if (group_lo_[T][g] > group_hi_[T][g]) return false;
      }
    } else {
      for (int r = rows_.begin[T]; r < rows_.begin[T + 1]; ++r)
        partial_[S][r] = partial_[S - 1][r] + rows_.coef[S - 1][r] * value_[S - 1];
    }
    for (int g = 0; g < groups && !rows_.hoisted[T]; ++g) {
      int64_t a, b;
      GroupInterval<T>(g, partial_[S], a, b);
      if (a > b) return false;
      group_lo_[T][g] = a;
      group_hi_[T][g] = b;
    }
    for (int i = rows_.meets_at[T]; i < rows_.meets_at[T + 1]; ++i) {
      const Rows::Meet& meet = rows_.meets[static_cast<size_t>(i)];
      const int64_t up = group_hi_[T][meet.h] - group_lo_[T][meet.g];
      const int64_t down = group_lo_[T][meet.h] - group_hi_[T][meet.g];
      if (meet.d == 1) {  // most meets: no division
        hi = std::min(hi, up);
        lo = std::max(lo, down);
      } else {
        hi = std::min(hi, FloorOf(up, meet.d));
        lo = std::max(lo, CeilOf(down, meet.d));
      }
    }
    if (lo > hi) return false;
    if (!rows_.paired[T]) return true;
    const ValueSet::Reader pool = pool_.reader(), allowed = allowed_.reader();
    for (int g = 0; g < groups; ++g) {
      uint64_t* bits = GroupBits(T, g);
      const int64_t a = group_lo_[T][g];
      const int64_t words = (group_hi_[T][g] - a) / 64 + 1;
      const std::array<int, 5>& at = lists_.group_at[T][g];
      for (int64_t word = 0; word < words; ++word) {
        const int64_t w = a + 64 * word;
        uint64_t m = ~uint64_t{0};
        if (g == 0) {
          m = pool.Up(w);
          if (lists_.free_gap[T]) m &= allowed.Up(w);
        }
        for (int i = at[0]; i < at[1]; ++i) m &= pool.Up(partial_[S][lists_.group_rows[i]] + w);
        for (int i = at[1]; i < at[2]; ++i) {
          const int64_t v = partial_[S][lists_.group_rows[i]] + w;
          m &= pool.Up(v) & allowed.Up(v);
        }
        uint64_t falling = ~uint64_t{0};  // reversed, as in RowMask
        for (int i = at[2]; i < at[3]; ++i)
          falling &= pool.Up(partial_[S][lists_.group_rows[i]] - w - 63);
        for (int i = at[3]; i < at[4]; ++i) {
          const int64_t v = partial_[S][lists_.group_rows[i]] - w - 63;
          falling &= pool.Up(v) & allowed.Up(v);
        }
        bits[word + 1] = m & Reversed(falling);
      }
      const int64_t last = group_hi_[T][g] - a;
      if ((last & 63) != 63) bits[words] &= (uint64_t{2} << (last & 63)) - 1;
      bits[0] = 0;
      bits[words + 1] = 0;
      // Two cells of the group with opposite signs, P + w and Q - w, meet
      // at the one w = (Q - P) / 2: no candidate there.
      const auto meet = [&](int64_t p, int64_t q) {
        const int64_t d = q - p;
        if ((d & 1) != 0) return;
        const int64_t at_w = d / 2 - a;
        if (at_w < 0 || at_w > last) return;
        bits[at_w / 64 + 1] &= ~(uint64_t{1} << (at_w & 63));
      };
      for (int j = at[2]; j < at[4]; ++j) {
        const int64_t q = partial_[S][lists_.group_rows[j]];
        if (g == 0) meet(0, q);
        for (int i = at[0]; i < at[2]; ++i) meet(partial_[S][lists_.group_rows[i]], q);
      }
    }
    return true;
  }

  uint64_t* GroupBits(int t, int g) {
    return group_bits_.data() + group_bits_at_[static_cast<size_t>(t)] +
           static_cast<size_t>(g) * group_words_;
  }
  const uint64_t* GroupBits(int t, int g) const {
    return group_bits_.data() + group_bits_at_[static_cast<size_t>(t)] +
           static_cast<size_t>(g) * group_words_;
  }

  // Bit i: w = lo + at + i is in the bitset of group g of step T (lo its
  // interval's start), 0 where w lies outside the interval.
  template <int T>
  uint64_t GroupWindow(int g, int64_t at) const {
    if (at <= -64 || at > group_hi_[T][g] - group_lo_[T][g]) return 0;
    const auto i = static_cast<uint64_t>(at + 64);  // after the word of zeros
    const uint64_t* bits = GroupBits(T, g) + (i >> 6);
    const auto shift = static_cast<unsigned>(i & 63);
    return Funnel(bits[0], bits[1], shift);
  }

  // The paired step T's candidates base .. base + 63 for step T - 1's
  // value x, from its groups' bitsets. They were made before x and its
  // cells were claimed: a candidate still has to be free, and its cells
  // are checked as they are placed.
  template <int T>
  uint64_t PairedMask(int64_t base, int64_t x) const {
    uint64_t m = ~uint64_t{0};
    for (int g = 0; g < rows_.groups[T] && m != 0; ++g)
      m &= GroupWindow<T>(g, base + rows_.slope[T][g] * x - group_lo_[T][g]);
    return m;
  }

  // Whether the paired step T has candidates for step T - 1's value x, and
  // the first window with one, kept for Step<T>.
  template <int T>
  bool NextHasCandidates(int64_t x) {
    int64_t lo = group_lo_[T][0], hi = group_hi_[T][0];
    if (!rows_.has_loose(T)) {
      // Group 0 (k = 0) spans y's own interval: its words serve every x as
      // they are, and the other groups' windows hold zeros beyond their
      // ends, so that no interval is needed per x.
      const uint64_t* bits0 = GroupBits(T, 0) + 1;
      const int64_t words = (hi - lo) / 64 + 1;
      for (int64_t word = 0; word < words; ++word) {
        const int64_t base = lo + 64 * word;
        uint64_t m = bits0[word];
        for (int g = 1; g < rows_.groups[T] && m != 0; ++g)
          m &= GroupWindow<T>(g, base + rows_.slope[T][g] * x - group_lo_[T][g]);
        if (m != 0) return KeepNext<T>(base, hi, m);
      }
      return false;
    }
    for (int g = 1; g < rows_.groups[T]; ++g) {
      lo = std::max(lo, group_lo_[T][g] - rows_.slope[T][g] * x);
      hi = std::min(hi, group_hi_[T][g] - rows_.slope[T][g] * x);
    }
    for (int i = rows_.group_begin[T][rows_.groups[T]]; i < rows_.loose_end[T]; ++i) {
      const auto r = static_cast<size_t>(rows_.grouped[static_cast<size_t>(i)]);
      Bound(r, rows_.coef[T][r], partial_[T - 1][r] + rows_.coef[T - 1][r] * x, lo, hi);
    }
    for (int64_t base = lo; base <= hi; base += 64) {
      uint64_t m = PairedMask<T>(base, x);
      if (hi - base < 63) m &= (uint64_t{2} << (hi - base)) - 1;
      if (m != 0) return KeepNext<T>(base, hi, m);
    }
    return false;
  }

  template <int T>
  bool KeepNext(int64_t base, int64_t hi, uint64_t m) {
    next_base_[T] = base;
    next_hi_[T] = hi;
    next_mask_[T] = m;
    return true;
  }

  // Whether the last step has candidates for the value x of the step
  // before, before x's cells are placed (and so without them: it may pass
  // where the last step then finds none, never the other way). Deep in the
  // tree nearly every x fails it, and placing x's cells first costs more.
  bool LastHasCandidates(int64_t x) {
    constexpr int S = kSteps - 2, T = kSteps - 1;
    if (!deeper_rows_ready_[S]) {
      ShareWithDeeperRows<S>();
      deeper_rows_ready_[S] = true;
    }
    int64_t n[kMaxRows];  // the numerators of step T's rows for x
    for (int r = rows_.begin[T]; r < rows_.begin[T + 1]; ++r)
      n[r] = partial_[S][r] + rows_.coef[S][r] * x;
    int64_t lo, hi;
    if (!RowInterval<T>(n, lo, hi)) return false;
    for (int64_t base = lo; base <= hi; base += 64) {
      uint64_t m = RowMask<T>(n, base);
      if (hi - base < 63) m &= (uint64_t{2} << (hi - base)) - 1;
      if (m != 0) return true;
    }
    return false;
  }

  // Partial sums of the rows of steps after S (after S + 1 when S + 1 is
  // grouped: PrepareNext has them) for the value of step S - 1: needed
  // only once a candidate of step S has placed its cells, so a step none of
  // whose candidates does (most of them, deep in the tree) never pays for
  // them.
  template <int S>
  void ShareWithDeeperRows() {
    if constexpr (S > 0) {
      const int first = S + 1 < kSteps && rows_.projected[S + 1] && !rows_.hoisted[S + 1]
                            ? rows_.begin[S + 2]
                            : rows_.begin[S + 1];
      for (int r = first; r < rows_.count; ++r)
        partial_[S][r] = partial_[S - 1][r] + rows_.coef[S - 1][r] * value_[S - 1];
      if constexpr (S + 2 < kSteps) {
        if (rows_.hoisted[S + 2]) HoistGroups<S + 2>();
      }
    }
  }

  // The interval a..b of w that group g of step T allows, its rows'
  // numerators being n[r] + s w (and for group 0 y's own limits too).
  template <int T>
  [[gnu::always_inline]] void GroupInterval(int g, const int64_t* n, int64_t& a, int64_t& b) const {
    a = -kNoLimit;
    b = kNoLimit;
    if (g == 0) {
      a = free_lo_[T];
      b = free_hi_[T];
      if (T < fixed_count_) {
        a = std::max(a, fixed_[T]);
        b = std::min(b, fixed_[T]);
      }
    }
    const std::array<int, 5>& at = lists_.group_at[T][g];
    for (int i = at[0]; i < at[2]; ++i) {
      const size_t r = lists_.group_rows[i];
      a = std::max(a, lo_num_[r] - n[r]);
      b = std::min(b, hi_num_[r] - n[r]);
    }
    for (int i = at[2]; i < at[4]; ++i) {
      const size_t r = lists_.group_rows[i];
      a = std::max(a, n[r] - hi_num_[r]);
      b = std::min(b, n[r] - lo_num_[r]);
    }
  }

  // The intervals of the groups of a hoisted step T from the partial sums
  // of its rows before step T - 2 (see Rows::hoisted): PrepareNext<T - 1>
  // shifts them by step T - 2's value.
  template <int T>
  void HoistGroups() {
    for (int g = 0; g < rows_.groups[T]; ++g)
      GroupInterval<T>(g, partial_[T - 2], hoist_lo_[T][g], hoist_hi_[T][g]);
  }

  // The partial sums of step S's own rows for the value of step S - 1.
  template <int S>
  void ShareWithOwnRows() {
    if constexpr (S > 0) {
      for (int r = rows_.begin[S]; r < rows_.begin[S + 1]; ++r)
        partial_[S][r] = partial_[S - 1][r] + rows_.coef[S - 1][r] * value_[S - 1];
    }
  }

  // The numerator of row r of step S for its value x.
  template <int S>
  [[gnu::always_inline]] int64_t Own(size_t r, int64_t x) const {
    if constexpr (S >= 1) {
      if (rows_.paired[S])
        return partial_[S - 1][r] + rows_.coef[S - 1][r] * value_[S - 1] + rows_.coef[S][r] * x;
    }
    return partial_[S][r] + rows_.coef[S][r] * x;
  }

  // Step S's candidates base .. base + 63 after the first window.
  template <int S>
  uint64_t Candidates(int64_t base) const {
    if constexpr (S >= 1) {
      if (rows_.paired[S]) return PairedMask<S>(base, value_[S - 1]);
    }
    return RowMask<S>(partial_[S], base);
  }

  // A paired step's candidates come from NextHasCandidates; a grouped
  // step after it narrows its interval first (PrepareNext). Each candidate
  // x of a step before a paired one is tested for a candidate there before
  // it places anything, and so is every candidate of the step before the
  // last (LastHasCandidates).
  template <int S>
  void Step() {
    // A paired step's candidates come from its groups' bitsets, so its
    // own rows are summed only for the cells a candidate places (Own).
    if (!rows_.paired[S]) ShareWithOwnRows<S>();
    deeper_rows_ready_[S] = S == 0;
    int64_t lo, hi, base;
    uint64_t m;
    if (rows_.paired[S]) {
      lo = base = next_base_[S];
      hi = next_hi_[S];
      m = next_mask_[S];
    } else {
      if (!Interval<S>(lo, hi)) return;
      base = lo;
      m = RowMask<S>(partial_[S], base);
    }
    if constexpr (S >= 1 && S + 1 < kSteps) {
      if (rows_.projected[S + 1]) {
        if (!PrepareNext<S>(lo, hi)) return;
        if (lo > base + 63) {
          base = lo;
          m = Candidates<S>(base);
        }
      }
    }
    if (base > hi) return;
    if (snapshots_on_) pool_.Save(Snapshot(S));
    for (;;) {
      if (lo > base) m &= ~uint64_t{0} << (lo - base);
      if (hi - base < 63) m &= (uint64_t{2} << (hi - base)) - 1;
      while (m != 0) {
        const int64_t x = base + std::countr_zero(m);
        m &= m - 1;
        if (rows_.paired[S] && pool_.Taken(x)) continue;
        ++nodes_[S];
        pacer_.KeepAlive(s_);
        if constexpr (S + 1 < kSteps) {
          if (rows_.paired[S + 1] && !NextHasCandidates<S + 1>(x)) continue;
        }
        if constexpr (S + 2 == kSteps) {
          if (look_ahead_ && !rows_.paired[S + 1] && !LastHasCandidates(x)) continue;
        }
        Visit<S>(x);
        if (pacer_.stopping()) return;
      }
      base += 64;
      if (base > hi) return;
      m = Candidates<S>(base);
    }
  }

  template <int S>
  void Visit(int64_t x) {
    if constexpr (S == 0) {
      SetLimits(x);
      SetGap(x);
    }
    // Past the progress step the entries are written only for a cube
    // (FillDeepEntries): nearly every candidate there is given up, and
    // each store to the entries would make the compiler reload the rows'
    // lists after it.
    constexpr bool kWritesEntries = S <= kProgressStep;
    if constexpr (kWritesEntries)
      s_.entry[static_cast<size_t>(rows_.free_cell[S] + 1)] = static_cast<int32_t>(x);
    const ValueSet::View pool = pool_.view();
    const ValueSet::View allowed = allowed_.view();
    pool.Take(x);
    if constexpr (S == kProgressStep) {
      callouts_.ShowProgress(s_);
      pacer_.CheckIn();
    }
    const std::array<int, 3>& at = lists_.place_at[S];
    const int first = at[0], end = at[2];
    int placed = first;
    const auto place = [&](size_t r, int64_t v) {
      pool.Take(v);
      if constexpr (kWritesEntries)
        s_.entry[static_cast<size_t>(rows_.cell[r] + 1)] = static_cast<int32_t>(v);
    };
    // A step's masks (RowMask) have found its masked cells allowed, and
    // the gap does not change below entry 8: only the cells the masks
    // leave out, and those of a paired step, test it again.
    const bool gap_tested = S >= 1 && !rows_.paired[S] && lists_.gap_masked[S];
    if (gap_tested && lists_.few_masked[S]) {
      // Every cell masked: each value is free, and allowed, in the pool as
      // the step found it, so only two of this candidate's own values can
      // meet. A few comparisons in registers rather than a chain of tests
      // each waiting on the claim before it.
      const int count = end - first;
      std::array<int64_t, RuleRows::kFewCells> v;
      bool meet = false;
      for (int i = 0; i < count; ++i) {
        v[static_cast<size_t>(i)] = Own<S>(lists_.place_rows[first + i], x);
        meet |= v[static_cast<size_t>(i)] == x;
        for (int j = 0; j < i; ++j) meet |= v[static_cast<size_t>(i)] == v[static_cast<size_t>(j)];
      }
      if (!meet) {
        for (int i = 0; i < count; ++i)
          place(lists_.place_rows[first + i], v[static_cast<size_t>(i)]);
        placed = end;
      }
    } else if (rows_.integral[S] && gap_tested) {
      for (; placed < end; ++placed) {
        const size_t r = lists_.place_rows[placed];
        const int64_t v = Own<S>(r, x);
        if (pool.Taken(v)) break;
        place(r, v);
      }
    } else if (rows_.integral[S]) {
      for (; placed < at[1]; ++placed) {
        const size_t r = lists_.place_rows[placed];
        const int64_t v = Own<S>(r, x);
        if (pool.Taken(v) | allowed.Taken(v)) break;
        place(r, v);
      }
      if (placed == at[1]) {
        for (; placed < end; ++placed) {
          const size_t r = lists_.place_rows[placed];
          const int64_t v = Own<S>(r, x);
          if (pool.Taken(v)) break;
          place(r, v);
        }
      }
    } else {
      for (; placed < end; ++placed) {
        const size_t r = lists_.place_rows[placed];
        int64_t v = Own<S>(r, x);
        if (rows_.denominator[r] != 1) {
          if (v % rows_.denominator[r] != 0) break;
          v /= rows_.denominator[r];
        }
        if (pool.Taken(v) || (lists_.gap_row[r] && allowed.Taken(v))) break;
        place(r, v);
      }
    }
    if (placed == end && !pacer_.stopping()) {
      if constexpr (S + 1 < kSteps) {
        if (!deeper_rows_ready_[S]) {
          ShareWithDeeperRows<S>();
          deeper_rows_ready_[S] = true;
        }
        value_[S] = x;
        Step<S + 1>();
      } else {
        value_[S] = x;
        FillDeepEntries();
        Complete();
      }
    }
    if constexpr (S == kProgressStep) {
      if (sorted_ && !found_.empty()) Flush();
    }
    if (snapshots_on_ && placed != first) {
      // The pool as the step found it, a few words, rather than a chain of
      // one read-modify-write per value.
      pool_.Restore(Snapshot(S));
      return;
    }
    while (placed > first) {
      const size_t r = lists_.place_rows[--placed];
      Release(Own<S>(r, x) / rows_.denominator[r]);
    }
    Release(x);
  }

  // The entries of the steps after the progress step, from their values.
  void FillDeepEntries() {
    for (int t = kProgressStep + 1; t < kSteps; ++t) {
      const auto k = static_cast<size_t>(t);
      s_.entry[static_cast<size_t>(rows_.free_cell[k] + 1)] = static_cast<int32_t>(value_[k]);
      for (int i = rows_.begin[k]; i < rows_.cells_end[k]; ++i) {
        const auto r = static_cast<size_t>(i);
        int64_t n = rows_.coef[k][r] * value_[k];
        n += rows_.paired[k] ? partial_[k - 1][r] + rows_.coef[k - 1][r] * value_[k - 1]
                             : partial_[k][r];
        const int64_t v = n / rows_.denominator[r];
        s_.entry[static_cast<size_t>(rows_.cell[r] + 1)] = static_cast<int32_t>(v);
      }
    }
  }

  // A complete cube counts when it is its class's canonical member. When
  // the walk's order is not the reported one, it waits for Flush.
  void Complete() {
    const Cube cube = CubeOfEntries(s_.entry);
    if (Canonicalize(cube, rule_).entries != cube) return;
    if (sorted_) {
      std::array<int32_t, kSteps> key;
      for (size_t k = 0; k < kSteps; ++k)
        key[k] = s_.entry[static_cast<size_t>(report_cells_[k] + 1)];
      found_.emplace_back(key, s_.entry);
      return;
    }
    Report();
  }

  void Report() {
    ++s_.solution_count;
    callouts_.ReportSolution(s_);
    pacer_.CheckIn();
  }

  // Reports the cubes found below a candidate of the progress step in the
  // reported order's walk order: that order visits its cells' values
  // upwards, one after the other, and shares the cells up to the progress
  // step with the walk, so that the progress calls and the cubes come as
  // its own walk makes them. The cells of the cubes' steps up to the
  // progress step hold the values they hold now. A stop requested during
  // the flush (enough cubes) ends it, as it would have ended the walk.
  void Flush() {
    std::sort(found_.begin(), found_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const bool stopped = pacer_.stopping();
    for (const auto& [key, entries] : found_) {
      if (pacer_.stopping() && !stopped) break;
      s_.entry = entries;
      Report();
    }
    found_.clear();
  }

  SearchState& s_;
  SearchCallouts& callouts_;
  const Rows& rows_;
  const CanonicalRule rule_;
  const RuleRows& lists_;
  const bool look_ahead_;
  const bool sorted_;
  const std::array<int, kSteps> report_cells_;
  const int64_t low_, high_;  // the inclusive range of every value
  const int fixed_count_;
  std::array<int64_t, kSteps> fixed_{};
  ValueSet& pool_;     // free values
  ValueSet& allowed_;  // values a cell of O(8) may hold ("central")
  std::array<int64_t, kSteps> free_lo_{}, free_hi_{};
  std::array<int64_t, kMaxRows> lo_num_{}, hi_num_{};
  int64_t partial_[kSteps][kMaxRows] = {};
  std::array<int64_t, kSteps> value_{};  // of each step, once it recurses
  std::array<bool, kSteps> deeper_rows_ready_{};
  // Grouped steps: their groups' intervals (and bitsets, when paired), and
  // what NextHasCandidates found for the candidate of the step before.
  int64_t group_lo_[kSteps][Rows::kMaxGroups] = {}, group_hi_[kSteps][Rows::kMaxGroups] = {};
  int64_t hoist_lo_[kSteps][Rows::kMaxGroups] = {}, hoist_hi_[kSteps][Rows::kMaxGroups] = {};
  size_t group_words_ = 0;
  std::array<size_t, kSteps> group_bits_at_{};
  std::vector<uint64_t>& group_bits_;
  std::array<int64_t, kSteps> next_base_{}, next_hi_{};
  std::array<uint64_t, kSteps> next_mask_{};
  // With a small pool, each step keeps the pool as it found it and its
  // candidates restore it from there (see Visit).
  bool snapshots_on_ = false;
  std::vector<uint64_t>& snapshots_;
  std::vector<std::pair<std::array<int32_t, kSteps>, PathEntries>>& found_;
  std::array<int64_t, kSteps> nodes_{};
  SearchPacer pacer_;
};

// Each named order, prepared once.
const PreparedOrder& PreparedOrderOf(OrbitOrderChoice choice) {
  static const std::array<PreparedOrder, kOrbitOrderChoices.size()> prepared = [] {
    const auto prepare = [](OrbitOrderChoice choice) {
      const std::optional<FillOrder> walk = DeriveFillOrder(OrbitWalkFreeEntries(choice));
      assert(walk.has_value());
      return PreparedOrder(*walk, OrbitFillOrder(choice));
    };
    return std::array<PreparedOrder, kOrbitOrderChoices.size()>{prepare(OrbitOrderChoice::kA),
                                                                prepare(OrbitOrderChoice::kB)};
  }();
  return prepared[static_cast<size_t>(choice)];
}

void Search(SearchState& state, SearchCallouts& callouts, const PreparedOrder& prepared,
            std::span<const int64_t> fixed, CanonicalRule rule, OrbitCensusCounters* counters) {
  state.seeds_consumed = true;
  OrbitSearch(state, callouts, prepared, fixed, rule, ThreadWorkspace()).Run(counters);
}

}  // namespace

const char* OrbitOrderName(OrbitOrderChoice choice) {
  switch (choice) {
    case OrbitOrderChoice::kA: return "a";
    case OrbitOrderChoice::kB: return "b";
  }
  return "?";
}

std::optional<OrbitOrderChoice> OrbitOrderNamed(std::string_view name) {
  for (OrbitOrderChoice choice : kOrbitOrderChoices)
    if (name == OrbitOrderName(choice)) return choice;
  return std::nullopt;
}

const std::array<int, kFreeCellCount>& OrbitOrderFreeEntries(OrbitOrderChoice choice) {
  return kOrbitOrders[static_cast<size_t>(choice)];
}

const std::array<int, kFreeCellCount>& OrbitWalkFreeEntries(OrbitOrderChoice choice) {
  return kWalkOrders[static_cast<size_t>(choice)];
}

const FillOrder& OrbitFillOrder(OrbitOrderChoice choice) {
  static const std::array<FillOrder, kOrbitOrderChoices.size()> orders = [] {
    std::array<FillOrder, kOrbitOrderChoices.size()> derived;
    for (size_t i = 0; i < derived.size(); ++i) {
      const std::optional<FillOrder> order = DeriveFillOrder(kOrbitOrders[i]);
      assert(order.has_value() && order->free_cells[0] == kEntry8Cell);
      derived[i] = *order;
    }
    return derived;
  }();
  return orders[static_cast<size_t>(choice)];
}

bool OrbitCensusPlan::Fits(int64_t upper_bound) {
  if (upper_bound < 33) return true;
  const auto entry8 = static_cast<unsigned __int128>(upper_bound - 32);
  const auto values = static_cast<unsigned __int128>(2 * upper_bound - 64);
  return entry8 * values * values <= static_cast<unsigned __int128>(INT64_MAX);
}

OrbitCensusPlan::OrbitCensusPlan(int64_t upper_bound, OrbitOrderChoice order)
    : upper_bound_(upper_bound),
      order_(order),
      entry8_values_(upper_bound >= 33 ? static_cast<size_t>(upper_bound - 32) : 0),
      values_(upper_bound >= 33 ? static_cast<size_t>(2 * upper_bound - 64) : 0) {}

std::array<int64_t, OrbitCensusPlan::kUnitSteps> OrbitCensusPlan::prefix(size_t unit) const {
  const int64_t low = 65 - upper_bound_;
  return {low + static_cast<int64_t>(unit / (values_ * values_)),
          low + static_cast<int64_t>(unit / values_ % values_),
          low + static_cast<int64_t>(unit % values_)};
}

std::optional<size_t> OrbitCensusPlan::UnitOf(const Cube& cube) const {
  const int64_t low = 65 - upper_bound_;
  const FillOrder& order = OrbitFillOrder(order_);
  size_t unit = 0;
  for (int k = 0; k < kUnitSteps; ++k) {
    const int64_t v = cube[static_cast<size_t>(order.free_cells[static_cast<size_t>(k)])];
    if (v < low || v > upper_bound_ || (k == 0 && v > 32)) return std::nullopt;
    unit = unit * (k == 0 ? 1 : values_) + static_cast<size_t>(v - low);
  }
  return unit;
}

void SearchOrbitCensus(SearchState& state, SearchCallouts& callouts, CanonicalRule rule,
                       OrbitCensusCounters* counters, OrbitOrderChoice order) {
  Search(state, callouts, PreparedOrderOf(order), {}, rule, counters);
}

void SearchOrbitCensusUnit(SearchState& state, SearchCallouts& callouts,
                           const OrbitCensusPlan& plan, size_t unit, CanonicalRule rule,
                           OrbitCensusCounters* counters) {
  const std::array<int64_t, OrbitCensusPlan::kUnitSteps> fixed = plan.prefix(unit);
  Search(state, callouts, PreparedOrderOf(plan.order()), fixed, rule, counters);
}

void SearchOrbitCensusPrefix(SearchState& state, SearchCallouts& callouts, const FillOrder& order,
                             std::span<const int64_t> fixed, CanonicalRule rule,
                             OrbitCensusCounters* counters, OrbitWalk walk) {
  Search(state, callouts, PreparedOrder(order, walk), fixed, rule, counters);
}

void SearchOrbitCensusPrefix(SearchState& state, SearchCallouts& callouts, OrbitOrderChoice order,
                             std::span<const int64_t> fixed, CanonicalRule rule,
                             OrbitCensusCounters* counters) {
  Search(state, callouts, PreparedOrderOf(order), fixed, rule, counters);
}

}  // namespace kubalto
