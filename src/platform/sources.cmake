target_sources(mccore PRIVATE platform/MacHelper.h platform/CWorkerThread.h)
# Each concern of the platform layer keeps its own list.
foreach(part user window signature)
  include(${CMAKE_CURRENT_LIST_DIR}/${part}.cmake)
endforeach()
