#pragma once
// The message of the error an action raises, or "" when it raises none.
#include <functional>
#include <stdexcept>
#include <string>

inline std::string MensagemDoErro(const std::function<void()>& acao) {
  try {
    acao();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return {};
}
