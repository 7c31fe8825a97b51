target_sources(mccore PRIVATE
  plugin/CMessageManager.h
  plugin/CMessageManager.cpp
  plugin/CMessageManager_p.h
  plugin/DiagnosticLog.h
)
