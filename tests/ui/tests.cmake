# The message center window, its widgets, its links and the window chrome.
set(_mc_ui_host ui/UiTestHost.h ui/UiTestHost.cpp)
mc_add_test(tst_advpushdialog SOURCES ui/tst_advpushdialog.cpp ${_mc_ui_host})
mc_add_test(tst_messagelink SOURCES ui/tst_messagelink.cpp ${_mc_ui_host})
mc_add_test(tst_showui SOURCES ui/tst_showui.cpp ${_mc_ui_host})
mc_add_test(tst_uiwidgets SOURCES ui/tst_uiwidgets.cpp ${_mc_ui_host})
# The window chrome's Linux counterpart, through Qt's window hints and size limits.
if(NOT APPLE)
  mc_add_test(tst_windowchrome SOURCES ui/tst_windowchrome.cpp)
endif()

# The screenshot tool checks the page of every picture it writes; it fails otherwise.
if(TARGET render-window)
  add_test(NAME render_window COMMAND render-window ${CMAKE_CURRENT_BINARY_DIR}/window-shots)
  set_tests_properties(render_window PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
endif()
