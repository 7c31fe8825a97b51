# The message center window, its widgets, its links and the window chrome.
set(_mc_ui_host ui/UiTestHost.h ui/UiTestHost.cpp)
mc_add_test(tst_advpushdialog SOURCES ui/tst_advpushdialog.cpp ${_mc_ui_host})
mc_add_test(tst_messagerowlist SOURCES ui/tst_messagerowlist.cpp ${_mc_ui_host})
mc_add_test(tst_messagelink SOURCES ui/tst_messagelink.cpp ${_mc_ui_host})
mc_add_test(tst_showui SOURCES ui/tst_showui.cpp ${_mc_ui_host})
mc_add_test(tst_uiwidgets SOURCES ui/tst_uiwidgets.cpp ${_mc_ui_host})
# The window for screen readers and the keyboard; Qt's accessibility is switched on as a
# screen reader would, through its platform layer.
mc_add_test(tst_windowaccess SOURCES ui/tst_windowaccess.cpp ${_mc_ui_host} LIBS Qt5::GuiPrivate)
# The window under the kit's default style sheet: contrast, focus frame, chosen row, font size.
mc_add_test(tst_windowlook SOURCES ui/tst_windowlook.cpp ${_mc_ui_host})
target_compile_definitions(tst_windowlook PRIVATE MC_DEFAULT_QSS="${PROJECT_SOURCE_DIR}/tools/assets/default.qss")
mc_add_test(tst_windowplacement SOURCES ui/tst_windowplacement.cpp ${_mc_ui_host})
# The window chrome's Linux counterpart, through Qt's window hints and size limits.
if(NOT APPLE)
  mc_add_test(tst_windowchrome SOURCES ui/tst_windowchrome.cpp)
endif()
# Picture files of every format, honest and lying, made piece by piece with zlib.
find_package(ZLIB REQUIRED)
set(_mc_picture_files ui/PictureFiles.h ui/PictureFiles.cpp)
mc_add_test(tst_picturecheck SOURCES ui/tst_picturecheck.cpp ${_mc_picture_files} LIBS ZLIB::ZLIB)
mc_add_test(tst_pictures SOURCES ui/tst_pictures.cpp ${_mc_ui_host} ${_mc_picture_files} LIBS ZLIB::ZLIB)
# The picture decoder's threads.
mc_add_test(tst_picturedecoder SOURCES ui/tst_picturedecoder.cpp ${_mc_ui_host})
# A closed window's downloads and decodes.
mc_add_test(tst_picturerelease SOURCES ui/tst_picturerelease.cpp ${_mc_ui_host})
# The downloads and decodes a window starts, under ThreadSanitizer too.
set_tests_properties(tst_pictures tst_picturedecoder tst_picturerelease PROPERTIES LABELS load)
# The same pictures on a screen of device pixel ratio 2. Both runs lay out the one
# "../Resources" tree of the binary, so they take turns.
add_test(NAME tst_pictures_ratio2 COMMAND tst_pictures)
get_test_property(tst_pictures ENVIRONMENT _mc_pictures_env)
get_test_property(tst_pictures TIMEOUT _mc_pictures_timeout)
set_tests_properties(tst_pictures_ratio2 PROPERTIES TIMEOUT ${_mc_pictures_timeout}
  ENVIRONMENT "${_mc_pictures_env};QT_SCALE_FACTOR=2")
set_tests_properties(tst_pictures tst_pictures_ratio2 PROPERTIES RESOURCE_LOCK tst_pictures_resources)

# The screenshot tool checks the page of every picture it writes; it fails otherwise.
if(TARGET render-window)
  add_test(NAME render_window COMMAND render-window ${CMAKE_CURRENT_BINARY_DIR}/window-shots)
  set_tests_properties(render_window PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
endif()
