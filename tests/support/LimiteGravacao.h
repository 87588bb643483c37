#pragma once
// A write failure that also happens to root: the file size limit of the process is lowered for
// the object's lifetime, so a write past it fails with EFBIG ("File too large"), as on a full
// disk. SIGXFSZ is ignored meanwhile so the failing write returns instead of killing the test.
#include <signal.h>
#include <sys/resource.h>

#include <cstddef>
#include <stdexcept>

class TLimiteGravacao {
 public:
  explicit TLimiteGravacao(size_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &antigo_) != 0) throw std::runtime_error("getrlimit");
    rlimit novo = antigo_;
    novo.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &novo) != 0) throw std::runtime_error("setrlimit");
    sinal_ = signal(SIGXFSZ, SIG_IGN);
  }
  ~TLimiteGravacao() {
    setrlimit(RLIMIT_FSIZE, &antigo_);
    signal(SIGXFSZ, sinal_);
  }
  TLimiteGravacao(const TLimiteGravacao&) = delete;
  TLimiteGravacao& operator=(const TLimiteGravacao&) = delete;

 private:
  rlimit antigo_{};
  sighandler_t sinal_ = SIG_DFL;
};
