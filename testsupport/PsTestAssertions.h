// Assertions shared by the test suites.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

// Checks that statement throws an exception of type whose text is exactly message.
#define EXPECT_THROW_MSG(statement, type, message)                          \
  do {                                                                      \
    try {                                                                   \
      statement;                                                            \
      ADD_FAILURE() << "no exception from " #statement;                     \
    } catch (const type& e) {                                               \
      EXPECT_EQ(std::string(e.what()), std::string(message));              \
    } catch (const std::exception& e) {                                     \
      ADD_FAILURE() << "wrong exception from " #statement ": " << e.what(); \
    }                                                                       \
  } while (false)
