/*
 * Enters the mock device environment before GoogleTest reads its arguments.
 */
#include <gtest/gtest.h>

#include "device_testbed.h"

int main(int argc, char** argv) {
    EnterMockEnvironment(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
