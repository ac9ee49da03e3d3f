// The main of every test binary. CTest sees one binary as one test, and GoogleTest's own
// main exits 0 both when a test skips and when a filter selects nothing: a renamed test
// would then pass unseen. Here a skip exits with skipStatus, which CTest shows as skipped
// (SKIP_RETURN_CODE), and a run that selected no test fails.
#include <gtest/gtest.h>

#include <iostream>

namespace {
constexpr int skipStatus = 77;
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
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
