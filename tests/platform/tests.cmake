# Platform layer tests that only mean something on their platform.
if(APPLE)
  # The native window chrome must leave windows of Qt's offscreen platform alone.
  mc_add_test(tst_macchrome_offscreen SOURCES platform/tst_macchrome_offscreen.cpp)
endif()
