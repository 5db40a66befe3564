/* The tools' one way to fail a step: a function that can fail takes a
 * `std::string &error`, and each failure path stores its reason there and
 * returns its failure value in one plain statement. Header only; used by
 * tools/common, tools/vardek and tools/takwrite. */
#pragma once

#include <string>
#include <utility>

/* Stores `message` in `error` and returns `failed` (false unless given). */
template <typename T = bool> T SetError(std::string &error, std::string message, T failed = T()) {
  error = std::move(message);
  return failed;
}
