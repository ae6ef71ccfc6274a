// The data-driven conversion cases of tests/fixtures/convert, read once for
// the tests of both hosts: the POSIX test runs the real binary on them, the
// memory host's test runs the same jobs in memory, and both check the
// results against the same expected bytes here.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rivuvu::test {

// One folder of tests/fixtures/convert: doc.txt and job.txt go in, out.kmx
// (and out.src when expected.src is there) must equal expected.kmx (and
// expected.src). An optional file "options" holds "key = value" lines:
//   warnings = page-split long-line   the warnings the run must print (also
//              shared-numbers, unreached)
//   marks = ....oooo                  the scan's dots, then the writer's marks
//   settings = ZERID=true             a settings file beside the program
struct Case {
  std::string folder;  // its path is fixture_folder() + folder
  std::string settings;
  bool with_source = false;
  bool page_split_warning = false;
  bool long_line_warning = false;
  bool shared_numbers_warning = false;
  bool unreached_warning = false;
  std::string marks = ".o";
  std::vector<std::string> unknown_keys;  // of the options file, each a fault
};

// The folder names the case in test names and failures.
void PrintTo(const Case& c, std::ostream* os);

// tests/fixtures/convert/, with its final separator.
std::string fixture_folder();
// Every case, sorted by folder.
std::vector<Case> fixture_cases();
// A whole file's bytes; empty when it cannot be read.
std::string fixture_bytes(const std::string& path);

// What one run of a case gave.
struct CaseOutcome {
  int status = -1;
  std::string out;
  std::string err;  // as UTF-8, the console's text under LC_ALL=C
  std::string kmx, src;  // out.kmx and out.src after the run
};

// Checks the outcome against the case: status 0, nothing on standard
// output, the card files byte for byte, the progress marks and warnings.
void expect_case_outcome(const Case& c, const CaseOutcome& outcome);

}  // namespace rivuvu::test
