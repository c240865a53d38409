// The main of the test programs: the services the layers reach through their accessors live
// for the whole run, made before the first test and ended after the last, as in the client.
#include <gtest/gtest.h>

#include "runtime/runtime.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    runtime::Runtime runtime;
    return RUN_ALL_TESTS();
}
