# Pictures drawn with QPainter and the GIF encoder (the message server's pictures, the demo
# host's skin) and the skin assets on top of them. Included from the top level, because the
# installed kit's skin pictures are drawn at build time with the same code, even in a build
# of the plug-in alone.
add_library(mcpictures STATIC
  ${CMAKE_CURRENT_LIST_DIR}/message-server/GifWriter.h
  ${CMAKE_CURRENT_LIST_DIR}/message-server/GifWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message-server/PictureSpec.h
  ${CMAKE_CURRENT_LIST_DIR}/message-server/PictureFactory.h
  ${CMAKE_CURRENT_LIST_DIR}/message-server/PictureFactory.cpp
)
target_include_directories(mcpictures PUBLIC ${CMAKE_CURRENT_LIST_DIR}/message-server)
target_link_libraries(mcpictures PUBLIC Qt5::Gui)

include(${CMAKE_CURRENT_LIST_DIR}/logging/logging.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/assets/assets.cmake)

# Writes the three skin pictures into a folder: skin-writer <folder>.
add_executable(skin-writer ${CMAKE_CURRENT_LIST_DIR}/skin-writer/main.cpp)
target_link_libraries(skin-writer PRIVATE mcassets mctoollog Qt5::Gui)
