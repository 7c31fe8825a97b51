target_sources(mccore PRIVATE
  plugin/CMessageManager.h
  plugin/CMessageManager.cpp
  plugin/DiagnosticLog.h
)
