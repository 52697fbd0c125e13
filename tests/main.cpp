// The tests' main: GoogleTest's, with each test's folder and leftovers seen to at its end.
#include "tests/support.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    test::keep_test_folders();
    return RUN_ALL_TESTS();
}
