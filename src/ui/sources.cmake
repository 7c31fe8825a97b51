# The message center window.
target_sources(mccore PRIVATE
  ui/ShowUI.cpp
)
