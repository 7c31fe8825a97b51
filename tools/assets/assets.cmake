# The host's side of the window's look: skin pictures and the default style sheet.
# Included once by tools/pictures.cmake for the tools that show the window (the
# screenshot tool, the demo host) and for the kit's skin writer.
add_library(mcassets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SkinPictures.h
  ${CMAKE_CURRENT_LIST_DIR}/SkinPictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assets.qrc)
set_target_properties(mcassets PROPERTIES AUTORCC ON)
target_include_directories(mcassets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mcassets PUBLIC Qt5::Core PRIVATE mcpictures)
