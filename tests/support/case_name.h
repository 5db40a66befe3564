/* Names a parameterised case after its row's `name` field, for
 * INSTANTIATE_TEST_SUITE_P's last argument: `CaseName()`. Header only. */
#ifndef VARDEK_TEST_CASE_NAME_H
#define VARDEK_TEST_CASE_NAME_H

#include <gtest/gtest.h>

#include <string>

struct CaseName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row> &row) const {
    return std::string(row.param.name);
  }
};

#endif
