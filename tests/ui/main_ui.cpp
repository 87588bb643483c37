// Window tests: a headless QApplication for the whole run. Listing the tests (build-time
// discovery) creates no application, so it needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "AmbienteWeb.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has taken its flags out of argv by now; ask it instead.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // No window test reaches the desktop's own secret store: unless a private one was started for
  // the run (tests/tools/com_cofre.sh), the session bus is an address where nothing listens.
  if (!std::getenv("ONDRIX_COFRE_DE_TESTE")) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ondrix-teste", 1);
  PrepararAmbienteWebEngine();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
