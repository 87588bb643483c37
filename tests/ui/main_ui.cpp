// Window tests: a headless QApplication for the whole run. Listing the tests (build-time
// discovery) creates no application, so it needs no display.
#include <gtest/gtest.h>

#include <QApplication>

#include "AmbienteWeb.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has taken its flags out of argv by now; ask it instead.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  PrepararAmbienteWebEngine();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
