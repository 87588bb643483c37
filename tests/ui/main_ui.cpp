// Window tests: a headless QApplication for the whole run. Listing the tests (build-time
// discovery) creates no application, so it needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

#include "AmbienteWeb.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return RUN_ALL_TESTS();
  PrepararAmbienteWebEngine();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
