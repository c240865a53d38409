#include <gtest/gtest.h>
TEST(Nginx, Placeholder) {}
