# The tools' handling of Qt's log lines (tools/logging/ToolLog.h). Included by
# tools/pictures.cmake, so that every tool, the kit's skin writer too, has it.
add_library(mctoollog STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ToolLog.h
  ${CMAKE_CURRENT_LIST_DIR}/ToolLog.cpp)
target_include_directories(mctoollog PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mctoollog PUBLIC Qt5::Core)
