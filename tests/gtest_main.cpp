// The main of every test binary. CTest runs each case found by gtest_discover_tests with a
// filter naming it, and the Wine runs with filters of their own; GoogleTest's own main
// (1.11, 1.12) exits 0 both when a test skips and when a filter selects nothing: a case
// renamed since it was listed would then pass unseen. Here a skip exits with skipStatus,
// which CTest shows as skipped (SKIP_RETURN_CODE), and a run that selected no test fails, as
// does a filter with a pattern that names no test: "A.*-A.Renamed" would otherwise still
// run, and pass, without it.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

// GoogleTest before 1.12 (Ubuntu 22.04's 1.11) reads its flags through GTEST_FLAG only.
#ifndef GTEST_FLAG_GET
#define GTEST_FLAG_GET(name) ::testing::GTEST_FLAG(name)
#endif

namespace {
constexpr int skipStatus = 77;

// GoogleTest's filter wildcards: '*' any text, '?' one character.
bool globMatches(const char *pattern, const char *name) {
  if (*pattern == '\0')
    return *name == '\0';
  if (*pattern == '*')
    return globMatches(pattern + 1, name) || (*name != '\0' && globMatches(pattern, name + 1));
  return *name != '\0' && (*pattern == '?' || *pattern == *name) &&
         globMatches(pattern + 1, name + 1);
}

// The filter's patterns, positive and negative, that match no test of this program.
std::vector<std::string> patternsMatchingNothing(const std::string &filter) {
  std::vector<std::string> patterns;
  std::string pattern;
  for (const char c : filter + ":") {
    if (c == ':' || c == '-') {
      if (!pattern.empty())
        patterns.push_back(pattern);
      pattern.clear();
    } else {
      pattern += c;
    }
  }
  const testing::UnitTest &all = *testing::UnitTest::GetInstance();
  std::vector<std::string> unmatched;
  for (const std::string &p : patterns) {
    bool matched = false;
    for (int i = 0; i < all.total_test_suite_count() && !matched; ++i) {
      const testing::TestSuite &suite = *all.GetTestSuite(i);
      for (int j = 0; j < suite.total_test_count() && !matched; ++j) {
        const std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
        matched = globMatches(p.c_str(), name.c_str());
      }
    }
    if (!matched)
      unmatched.push_back(p);
  }
  return unmatched;
}
} // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  const std::vector<std::string> unmatched = patternsMatchingNothing(GTEST_FLAG_GET(filter));
  for (const std::string &p : unmatched)
    std::cerr << "the filter's pattern '" << p << "' names no test\n";
  if (!unmatched.empty())
    return 1;
  if (RUN_ALL_TESTS() != 0)
    return 1;
  const testing::UnitTest &run = *testing::UnitTest::GetInstance();
  if (GTEST_FLAG_GET(list_tests))
    return 0;
  if (run.test_to_run_count() == 0) {
    std::cerr << "no test selected (filter: " << GTEST_FLAG_GET(filter) << ")\n";
    return 1;
  }
  if (run.skipped_test_count() > 0) {
    std::cerr << run.skipped_test_count() << " of " << run.test_to_run_count()
              << " tests skipped\n";
    return skipStatus;
  }
  return 0;
}
