# Window chrome of the message window and the system language.
target_sources(mccore PRIVATE platform/MacHelperButtons.cpp)
if(APPLE)
  set(_mc_window_mm platform/mac/ContentView.mm platform/mac/WindowChrome.mm)
  target_sources(mccore PRIVATE platform/mac/ContentView.h ${_mc_window_mm})
  # The title bar view that ContentView forwards to is held weakly, which needs ARC.
  set_source_files_properties(${_mc_window_mm} PROPERTIES COMPILE_OPTIONS "-fobjc-arc")
  target_link_libraries(mccore PRIVATE "-framework AppKit")
else()
  target_sources(mccore PRIVATE platform/linux/WindowChrome.cpp)
endif()
