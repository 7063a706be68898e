#include "catalogue.h"

#include <gtest/gtest.h>

TEST(Catalogue, Placeholder) { EXPECT_EQ(orbtally::overcount[0], 2); }
