// Under the sanitizer build the R host is instrumented too, and its reports go to a log of its
// own here: it must end clean after real work, given only the suppressions for R's libraries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Fotografia.h"
#include "Programa.h"
#include "Zip.h"
#include "RCom.h"
#include "uDefOndrix.h"

#if defined(__SANITIZE_ADDRESS__)
#define ONDRIX_COM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ONDRIX_COM_ASAN 1
#endif
#endif

namespace fs = std::filesystem;

TEST(SanitizadorR, HostDoRTerminaSemRelatos) {
#ifndef ONDRIX_COM_ASAN
  GTEST_SKIP() << "só no build com sanitizadores";
#else
  TPastaTemporaria tmp;
  // atexit=1 makes every instrumented process write its statistics at exit, so a log proves
  // the host's reports reach this folder.
  setenv("ASAN_OPTIONS", ("log_path=" + tmp.Caminho() + "asan:atexit=1").c_str(), 1);
  setenv("LSAN_OPTIONS", "suppressions=" ONDRIX_LSAN_SUPRESSOES, 1);
  InicializarPastas(tmp.Caminho() + "ondrix");
  {
    TRConnector r;
    r.Execute("if (nzchar(Sys.getenv('DISPLAY')) && capabilities('X11')) x11() else pdf(NULL); plot(1:10)");
    r.Execute("x <- lapply(1:1000, function(i) rnorm(100)); invisible(summary(lm(y ~ x, data.frame(x = 1:50, y = rnorm(50)))))");
    EXPECT_ANY_THROW(r.Execute("stop('falha de propósito')"));
    r.Execute("invisible(gc())");
  }
  FinalizarPastas();
  unsetenv("ASAN_OPTIONS");
  unsetenv("LSAN_OPTIONS");

  int logs = 0;
  for (const auto& e : fs::directory_iterator(tmp.Caminho())) {
    if (e.path().filename().string().rfind("asan.", 0) != 0) continue;
    ++logs;
    const std::string texto = LerArquivo(e.path().string());
    EXPECT_EQ(texto.find("ERROR:"), std::string::npos) << texto.substr(0, 4000);
  }
  EXPECT_EQ(logs, 1);
#endif
}
