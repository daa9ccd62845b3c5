// The certificate against forgeries: small result files kept in
// fixtures/ (written once by the tool and checked in, so that a change made
// to writer and reader alike cannot pass unnoticed), each edited here as an
// adversary would edit it, with every count fixed up so that only the
// forgery itself is left to find.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kubalto/results/canonical_forms.h"
#include "kubalto/results/input_error.h"
#include "kubalto/results/merge.h"
#include "kubalto/results/verify_results.h"

namespace kubalto::results {
namespace {

using Lines = std::vector<std::string>;

std::string FixturePath(const std::string& name) {
  return std::string(KUBALTO_SOURCE_DIR) + "/tests/results/fixtures/" + name;
}

Lines Fixture(const std::string& name) {
  // A file that cannot be opened yields no lines, and the check below reports it under the
  // fixture's name. The check does not end the test, since the function still has to return a
  // value.
  std::ifstream in(FixturePath(name));
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_FALSE(lines.empty()) << name;
  return lines;
}

// Ends every line with a newline, the last one too; no lines at all give an empty text.
std::string Join(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

// `"key":value` in a line, value replaced (or the member removed when
// `value` is empty).
std::string SetMember(const std::string& line, const std::string& key, const std::string& value) {
  // The value is an array up to its first `]`, an object that closes with `}}`, or else a plain
  // value up to the next comma or brace. The plain form has to come last: tried first, it would
  // cut "[171571,174236]" off at the comma. The search takes the leftmost match, so a key that
  // also stands inside "by_extent", such as "classes", is edited where it first occurs.
  const std::regex member(",?\"" + key + "\":(\\[[^\\]]*\\]|\\{[^}]*(\\}[^}]*)*\\}\\}|[^,}]*)");
  std::smatch found;
  EXPECT_TRUE(std::regex_search(line, found, member)) << key << " in " << line;
  // The match may have taken in the comma before the member. It is put back when the value is
  // replaced, and dropped along with the member when the value is empty.
  const std::string lead = found.str(0).front() == ',' ? "," : "";
  return found.prefix().str() + (value.empty() ? "" : lead + "\"" + key + "\":" + value) +
         found.suffix().str();
}

// A census of the fixture's class lines in the order given (repeats
// allowed), renumbered, with its summary's counts those of the lines: only
// what the selection itself does wrong is left.
Lines Census(const Lines& fixture, const std::vector<size_t>& picks) {
  Lines lines;
  int64_t cubes = 0;
  for (const size_t pick : picks) {
    const std::string& line = fixture.at(pick);
    // Everything up to the first comma, the old class number, gives way to the line's new
    // position. Pick 3 in fifth place thus becomes class 5, with the rest of its line untouched.
    lines.push_back("{\"class\":" + std::to_string(lines.size() + 1) + line.substr(line.find(',')));
    cubes += 96;  // every class of the fixtures has the full orbit
  }
  std::string summary = SetMember(fixture.back(), "classes", std::to_string(picks.size()));
  summary = SetMember(summary, "cubes", std::to_string(cubes));
  // The whole "by_extent" object is rewritten with all classes under extent 69, so that its counts
  // agree with the totals set above. The pattern finds the object's end by the "progress" member
  // that follows it.
  summary =
      std::regex_replace(summary, std::regex("\"by_extent\":\\{.*\\}\\},\"progress"),
                         "\"by_extent\":{\"69\":{\"classes\":" + std::to_string(picks.size()) +
                             ",\"cubes\":" + std::to_string(cubes) + "}},\"progress");
  lines.push_back(summary);
  return lines;
}

struct Verified {
  VerifyOutcome outcome;
  std::string report;
};

// Runs the verifier on text held in memory with its optional arguments unset, and keeps the report
// so that a test can check the reason as well as the verdict.
Verified Verify(const std::string& text) {
  std::istringstream in(text);
  std::ostringstream report;
  Verified verified{VerifyResults(std::nullopt, in, std::nullopt, std::nullopt, report), ""};
  verified.report = report.str();
  return verified;
}

// These names stand ahead of kForgeries, which copies them: objects of one source file are
// initialised in the order of their definitions.
const std::string kCensus = "census-u69-units-171571-174236.jsonl";
const std::string kSearch = "search-u100-reduce.jsonl";
const std::string kHunt = "hunt-u100.jsonl";

// The baseline for the forgeries below: a forged copy that fails proves something only if the
// unedited file passes.
TEST(Certificate, EveryFixtureIsSound) {
  for (const std::string& name : {kCensus, kSearch, kHunt, std::string("census-u60.jsonl"),
                                  std::string("census-u69-units-0-171571.jsonl")}) {
    const Verified verified = Verify(Join(Fixture(name)));
    EXPECT_TRUE(verified.outcome.sound()) << name << ": " << verified.report;
  }
}

TEST(Certificate, ACompleteRunWithoutCubesCertifiesThatNoneExists) {
  const Verified census = Verify(Join(Fixture("census-u60.jsonl")));
  EXPECT_TRUE(census.outcome.sound());
  EXPECT_TRUE(census.outcome.complete_census);
  EXPECT_EQ(census.outcome.cubes, 0);
  const Verified search = Verify(Join(Fixture("search-u50.jsonl")));
  EXPECT_TRUE(search.outcome.sound());
  EXPECT_TRUE(search.outcome.complete_search);
  // The same summary with a slice's units speaks only of those units.
  Lines slice = Fixture("census-u60.jsonl");
  // Six hundred lines of agreement would not help here: the claim of a complete census rests on
  // the units, so changing that one member must withdraw it.
  slice.back() = SetMember(slice.back(), "units", "[0,1000]");
  EXPECT_FALSE(Verify(Join(slice)).outcome.complete_census);
  // An empty input still certifies nothing.
  EXPECT_FALSE(Verify("").outcome.sound());
}

// One forged file: the fixture it starts from, the edit, and a fragment the report has to contain.
// The edit takes its lines by value, so it is free to change them.
struct Forgery {
  const char* name;
  std::string fixture;
  std::function<Lines(Lines)> edit;
  const char* fault;  // what the report must say
};

// Edits the summary, which is the last line of a result file. An empty value removes the member,
// as CensusEngineRemoved does.
Lines EditLast(Lines lines, const std::string& key, const std::string& value) {
  lines.back() = SetMember(lines.back(), key, value);
  return lines;
}

// The index counts from zero, so index 1 is the second line of the file.
Lines EditLine(Lines lines, size_t index, const std::string& key, const std::string& value) {
  lines[index] = SetMember(lines[index], key, value);
  return lines;
}

const Forgery kForgeries[] = {
    {"ClassTwice", kCensus,
     [](Lines f) {
       // Seven lines numbered 1 to 7, with a summary of 7 classes and 672 cubes: the counts agree,
       // and the repeat has to be noticed from the entries.
       return Census(f, {0, 0, 1, 2, 3, 4, 5});
     },
     "the same class stands on an earlier line"},
    {"ClassReplacedByAnother", kCensus,
     [](Lines f) {
       // The fourth class takes the place of the fifth, so the totals stay at 6 classes and 576
       // cubes.
       return Census(f, {0, 1, 2, 3, 3, 5});
     },
     "the same class stands on an earlier line"},
    {"ClassesReversed", kCensus,
     [](Lines f) {
       // Renumbering makes the class numbers run 1 to 6 again, so the order of the units is what
       // gives the reversal away.
       return Census(f, {5, 4, 3, 2, 1, 0});
     },
     "a census writes its classes in unit order"},
    {"CensusClaimsReduce", kCensus, [](Lines f) { return EditLast(f, "reduce", "true"); },
     "a census has no reduction"},
    {"CensusClaimsSeeds", kCensus,
     [](Lines f) { return EditLast(f, "seeds", "[-3,48,16,62,17,6,56]"); }, "claims seeds"},
    {"CensusClaimsACubeLimit", kCensus, [](Lines f) { return EditLast(f, "max_cubes", "5"); },
     "claims a cube limit"},
    {"CensusEngineRemoved", kCensus, [](Lines f) { return EditLast(f, "engine", ""); },
     "names the engine"},
    {"CensusEngineChanged", kCensus,
     [](Lines f) { return EditLast(f, "engine", "\"search-order\""); },
     "a census writes its classes in unit order"},
    {"CensusUnitsReversed", kCensus,
     [](Lines f) { return EditLast(f, "units", "[174236,171571]"); }, "\"units\""},
    {"CensusUnitCountZero", kCensus, [](Lines f) { return EditLast(f, "unit_count", "0"); },
     "\"units\""},
    {"CensusUnitsLeaveOutItsClasses", kCensus,
     [](Lines f) { return EditLast(f, "units", "[171571,172000]"); }, "outside the units"},
    {"NegativeSeconds", kCensus, [](Lines f) { return EditLast(f, "seconds", "-5"); },
     "\"seconds\" is not a time"},
    {"ExtentKeyWithALeadingZero", kCensus,
     [](Lines f) {
       // The key still reads as the number 69, so the fault lies in how it is written.
       f.back() = std::regex_replace(f.back(), std::regex("\"69\":"), "\"069\":");
       return f;
     },
     "no extent"},
    {"ExtentKeyBeyondTheBound", kCensus,
     [](Lines f) {
       // The added extent has zero classes and cubes, which leaves every sum as it was; the key
       // itself must be refused.
       f.back() = std::regex_replace(f.back(), std::regex("\\}\\},\"progress"),
                                     "},\"200\":{\"classes\":0,\"cubes\":0}},\"progress");
       return f;
     },
     "no extent"},
    {"ClassLineNamesAnotherUnit", kCensus,
     [](Lines f) {
       f[0].insert(f[0].find("\"entries\""), "\"unit\":5,");
       return f;
     },
     "\"unit\" is 5"},
    {"UnknownSummaryField", kCensus,
     [](Lines f) {
       f.back().insert(f.back().find("\"mode\""), "\"verified\":true,");
       return f;
     },
     "no field of this kind of summary"},
    {"HuntClaimsABetterExtent", kHunt, [](Lines f) { return EditLast(f, "best_extent", "65"); },
     "best_extent is 65"},
    {"HuntCubeTwice", kHunt,
     [](Lines f) {
       f.insert(f.begin() + 1, f[0]);
       // After the insertion the size counts the cube lines and the summary, so one less is the
       // new number of cubes.
       return EditLast(f, "cubes", std::to_string(f.size() - 1));
     },
     "the same cube stands on an earlier line"},
    {"SearchClaimsABetterBound", kSearch,
     [](Lines f) { return EditLast(f, "best_upper_bound", "10"); }, "best_upper_bound is 10"},
    {"CubeLineClaimsABetterBound", kSearch,
     [](Lines f) { return EditLine(f, 1, "best_upper_bound", "50"); },
     "\"best_upper_bound\" is 50"},
    {"ReducingSearchOutOfOrder", kSearch,
     [](Lines f) {
       std::swap(f[0], f[1]);
       // The two swapped lines are numbered 1 and 2 again, so the order of their extents is the
       // one thing out of place.
       f[0] = SetMember(f[0], "cube", "1");
       f[1] = SetMember(f[1], "cube", "2");
       return f;
     },
     "is not below the extent"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Forgery.
// Failures then show the forgery's name instead of the bytes of the struct.
void PrintTo(const Forgery& forgery, std::ostream* out) { *out << forgery.name; }

class Forged : public ::testing::TestWithParam<Forgery> {};

// Being unsound is not enough: the report must name the expected fault, or a forgery could pass
// this test by tripping over some unrelated check.
TEST_P(Forged, FailsVerifyNamingTheFault) {
  const Forgery& forgery = GetParam();
  const Verified verified = Verify(Join(forgery.edit(Fixture(forgery.fixture))));
  EXPECT_FALSE(verified.outcome.sound());
  EXPECT_NE(verified.report.find(forgery.fault), std::string::npos) << verified.report;
}

// The forgery's name becomes part of the test's name, so each must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Certificate, Forged, ::testing::ValuesIn(kForgeries),
                         [](const auto& info) { return std::string(info.param.name); });

// The stray line counts under other_failed, while the three cubes around it are still read and
// none of them counts as failed.
TEST(Certificate, ALineOfNoCubeIsNoFailedCube) {
  Lines lines = Fixture(kSearch);
  lines.insert(lines.begin() + 1, "hello");
  const Verified verified = Verify(Join(lines));
  EXPECT_EQ(verified.outcome.cubes, 3);
  EXPECT_EQ(verified.outcome.failed, 0);
  EXPECT_EQ(verified.outcome.other_failed, 1);
}

// Gives each test a temporary directory of its own, removed afterwards with all it holds.
class MergeSlicesOf : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/kubalto-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed on. Binary mode keeps CR line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Merge(const std::vector<std::string>& paths) {
    std::ostringstream out;
    MergeSlices(paths, out);
    return out.str();
  }
  // Returns the message of the refusal. If the merge goes through, the result is "merged", which
  // contains none of the fragments the tests look for, so their checks fail.
  std::string MergeFault(const std::vector<std::string>& paths) {
    try {
      Merge(paths);
    } catch (const InputError& error) {
      return error.message;
    }
    return "merged";
  }
  std::string dir_;
};

TEST_F(MergeSlicesOf, ACensusJoinsIntoACertifiedWhole) {
  // Blank lines and CR line ends are read alike by every reader, and the
  // merged output is written with plain line ends.
  std::string crlf = std::regex_replace(Join(Fixture(kCensus)), std::regex("\n"), "\r\n");
  // Puts a blank line after the first class line, ended by a bare newline among the CR LF ones.
  crlf.insert(crlf.find('\n') + 1, "\n");
  // The slice with the later units is given first, so the merge cannot rely on the order of its
  // arguments.
  const std::string merged =
      Merge({Write("b.jsonl", crlf), FixturePath("census-u69-units-0-171571.jsonl")});
  EXPECT_EQ(merged.find('\r'), std::string::npos);
  const Verified verified = Verify(merged);
  EXPECT_TRUE(verified.outcome.sound()) << verified.report;
  EXPECT_EQ(verified.outcome.classes, 6);
  EXPECT_TRUE(Verify(crlf).outcome.sound());
}

// Each pair fails for a different reason, and the message must name it. The narrowed slice still
// begins at 171571, where the empty one ends.
TEST_F(MergeSlicesOf, SlicesThatDoNotFitAreRefused) {
  const std::string empty_slice = FixturePath("census-u69-units-0-171571.jsonl");
  // A slice whose summary claims fewer units than its classes lie in.
  const std::string narrowed =
      Write("narrowed.jsonl", Join(EditLast(Fixture(kCensus), "units", "[171571,172000]")));
  EXPECT_NE(MergeFault({empty_slice, narrowed}).find("outside the units"), std::string::npos);
  // One slice twice.
  EXPECT_NE(MergeFault({FixturePath(kCensus), FixturePath(kCensus)}).find("overlap"),
            std::string::npos);
  // A census that claims a reduction.
  const std::string reducing =
      Write("reducing.jsonl", Join(EditLast(Fixture(kCensus), "reduce", "true")));
  EXPECT_NE(MergeFault({empty_slice, reducing}).find("no reduction"), std::string::npos);
}

// Picks 0, 0 and 1 give three lines whose summary agrees, with 3 classes and 288 cubes. The writer
// of canonical forms is called directly, so it must detect the repeat itself and report failure.
TEST(Certificate, CanonicalWritesEachFormOnceAndRefusesARepeatedClass) {
  const Lines fixture = Fixture(kCensus);
  std::istringstream twice(Join(Census(fixture, {0, 0, 1})));
  std::ostringstream out, report;
  EXPECT_FALSE(WriteCanonicalForms(std::nullopt, twice, std::nullopt, CanonicalRule::kExtreme,
                                   CensusEngine::kOrbitOrder, false, out, report));
  EXPECT_NE(report.str().find("the same class"), std::string::npos);
}

}  // namespace
}  // namespace kubalto::results
