#pragma once
// A statistics server that records what the program sends instead of running R.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "STATCONNECTORSRVLib_TLB.h"

struct TRegistroServidor {
  std::vector<std::string> chamadas;  // "InitConnector(R)", "Evaluate(setwd(\"/x/\"))", "CloseConnector"
  std::vector<std::string> comandos;  // the texts of EvaluateNoReturn only
  std::map<std::string, std::string> falhas;  // command text -> error description to fail with
  int32_t codigoErro = 0;
  std::string mensagemErro;
  bool falharInit = false;
};

class TServidorFalso : public IStatConnector {
 public:
  explicit TServidorFalso(std::shared_ptr<TRegistroServidor> registro) : r_(std::move(registro)) {}

  int32_t InitConnector(const std::string& name) override {
    r_->chamadas.push_back("InitConnector(" + name + ")");
    if (r_->falharInit) return Falha("R not found");
    return 0;
  }
  int32_t CloseConnector() override {
    r_->chamadas.push_back("CloseConnector");
    return 0;
  }
  int32_t EvaluateNoReturn(const std::string& expression) override {
    r_->chamadas.push_back("Evaluate(" + expression + ")");
    r_->comandos.push_back(expression);
    auto f = r_->falhas.find(expression);
    if (f != r_->falhas.end()) return Falha(f->second);
    return 0;
  }
  int32_t GetErrorCode(int32_t& code) override {
    code = r_->codigoErro;
    return 0;
  }
  int32_t GetErrorMessage(std::string& message) override {
    message = r_->mensagemErro;
    return 0;
  }
  std::string ErrorDescription() const override { return descricao_; }

 private:
  int32_t Falha(const std::string& texto) {
    descricao_ = texto;
    return 1;
  }
  std::shared_ptr<TRegistroServidor> r_;
  std::string descricao_;
};
