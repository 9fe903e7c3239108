// Names for the cases of parameterised tests, as ctest lists them.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace test_support {

// Names each case after its `name` member; characters that gtest does not
// take in a name become '_'.
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    std::string name = info.param.name;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
  }
};

}  // namespace test_support
